// The floor the idle program is measured against: a bare Qt 6 program that shows one window and
// stats a file every 200 ms, as the card wait screen's timer reads the simulated reader's file, and
// does nothing else. Its argument is the file to stat.

#include <QApplication>
#include <QLabel>
#include <QTimer>

#include <sys/stat.h>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QByteArray file = argc > 1 ? QByteArray(argv[1]) : QByteArray("/");
    QLabel window(QStringLiteral("ＩＣカードをかざしてください。"));
    window.show();
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&file] {
        struct stat status {};
        (void)::stat(file.constData(), &status);
    });
    timer.start(200);
    return QApplication::exec();
}
