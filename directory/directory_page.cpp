#include "directory/directory_page.hpp"
