// The JPEG library this build was compiled against, for the program's --version.
#include <cstdio>

#include <jpeglib.h>

#include "image/image.h"

const char* image_jpeg_library_version() {
#ifdef LIBJPEG_TURBO_VERSION_NUMBER
    static char text[40];
    int number = LIBJPEG_TURBO_VERSION_NUMBER;
    std::snprintf(text, sizeof text, "libjpeg-turbo %d.%d.%d", number / 1000000, number / 1000 % 1000, number % 1000);
    return text;
#else
    return "libjpeg (interface 62)";
#endif
}
