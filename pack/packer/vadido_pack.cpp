// vadido-pack: makes self-extracting archives of files and folders.
//
//   vadido-pack [OPTIONS] OUTPUT INPUT...      (vadido-pack --help for more)
#include "pack/packer/packer.h"

#include <string>
#include <vector>

int main(int argument_count, char** arguments)
{
    std::vector<std::string> rest(arguments + 1, arguments + argument_count);
    return packer::run_packer(rest);
}
