#include "directory/text.hpp"
