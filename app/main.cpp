#include "app/quorvel_app.h"
#include "ui/templates.h"

CQuorvelApp theApp;

int main(int argc, char** argv) {
    // What a resource file would hold: the icon, looked up by number.
    quorvel::registerResources();
    return AfxWinMain(argc, argv);
}
