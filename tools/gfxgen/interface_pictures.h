// Every picture of the interface, drawn in code, in entry order.
#pragma once

#include <string>
#include <vector>

#include "ui/graphics_file_writer.h"

namespace korvan::gfx {

struct InterfacePicture {
    std::string name;
    int x = 0, y = 0;  // place in the 640 x 480 design
    CPicture picture;
};

// Entries 1 to kEntryCount of the data files, in that order.
std::vector<InterfacePicture> DrawInterfacePictures();

}  // namespace korvan::gfx
