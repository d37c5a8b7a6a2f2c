#include "apps/orventup-station/station_entry.h"

int main(int argc, char** argv) {
    return orventup_station_main(argc, argv);
}
