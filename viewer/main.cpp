// quillmoor: the desktop viewer of a handheld's screen.
#include "viewer/ProgramHelp.h"
#include "viewer/ViewerApp.h"

int main(int argc, char** argv) {
    if (const int answered = AnswerInfoRequest(argc, argv, kViewerHelp); answered >= 0) {
        return answered;
    }
    CViewerApp app(argc, argv);
    return app.Run();
}
