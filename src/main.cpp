/*
 * Program entry: hands the arguments to tarnel::run, declared never to return.
 */
#include "app/run.hpp"

namespace {

[[noreturn]] void launcher_main(int argc, char** argv) { tarnel::run(argc, argv); }

}  // namespace

int main(int argc, char** argv) { launcher_main(argc, argv); }
