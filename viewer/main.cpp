// quillmoor: the desktop viewer of a handheld's screen.
#include "viewer/ViewerApp.h"

int main(int argc, char** argv) {
    CViewerApp app(argc, argv);
    return app.Run();
}
