#include "app/picture_box.hpp"
