#include "pages/PageWindow.h"
