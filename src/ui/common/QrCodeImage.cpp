#include "ui/common/QrCodeImage.h"

#include <qrencode.h>

#include <QPainter>

#include <memory>

namespace {

constexpr int kQuietZoneModules = 4;

}  // namespace

QImage QrCodeImage(const std::string& text, int moduleSize)
{
    // Version 0: the smallest that holds the text; level M survives a smudged screen.
    const std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeString8bit(text.c_str(), 0, QR_ECLEVEL_M), &QRcode_free);
    if (!code || moduleSize <= 0) {
        return QImage();
    }
    const int side = (code->width + 2 * kQuietZoneModules) * moduleSize;
    QImage image(side, side, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    for (int y = 0; y < code->width; ++y) {
        for (int x = 0; x < code->width; ++x) {
            // Bit 0 of each byte: the module is dark.
            if ((code->data[y * code->width + x] & 1) != 0) {
                painter.fillRect((x + kQuietZoneModules) * moduleSize, (y + kQuietZoneModules) * moduleSize, moduleSize,
                                 moduleSize, Qt::black);
            }
        }
    }
    return image;
}
