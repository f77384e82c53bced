#include "app/picture.hpp"
