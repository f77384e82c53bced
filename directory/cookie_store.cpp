#include "directory/cookie_store.hpp"
