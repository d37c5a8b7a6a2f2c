#include "apps/orventup-modem/modem_entry.h"

int main(int argc, char** argv) {
    return orventup_modem_main(argc, argv);
}
