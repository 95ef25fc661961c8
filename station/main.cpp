// quillon: the firmware update station.
#include "station/corvelapp.h"

int main(int argc, char** argv) {
    CCorvelApp app(argc, argv);
    app.InitInstance();
    return 0;
}
