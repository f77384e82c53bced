#include "directory/encoding.hpp"
