#include "directory/stream_list.hpp"
