#include "apps/orventup/host_entry.h"

int main(int argc, char** argv) {
    return orventup_main(argc, argv);
}
