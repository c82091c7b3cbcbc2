// memora: the message board. Exit status 0 when the program ended normally, 1 when start-up failed.

#include "app/BoardApp.h"

int main(int argc, char** argv)
{
    CBoardApp app(argc, argv);
    return app.Run();
}
