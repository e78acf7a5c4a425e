/*
 * Defines one global link object on the system's port I/O.
 */
#include "link/LptLink.h"

// Initialisation order against other files' globals is unspecified.
CLptLink theLink(SystemPortIo());
