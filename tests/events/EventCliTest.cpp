#include "EventTestSupport.h"
