/* The image decoder compiled from its header, for fuzz builds only (see
 * CMakeLists.txt). */
#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>
