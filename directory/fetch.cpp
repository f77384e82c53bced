#include "directory/fetch.hpp"
