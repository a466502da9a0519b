// Until table descriptors exist no descriptor is ever registered.
#include "engine/database.h"

bool dbNoTableDescriptorRegistered() { return true; }
