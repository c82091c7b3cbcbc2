#pragma once
// A QR code (libqrencode) as a picture, so that a phone's camera can take an address off the screen.

#include <QImage>

#include <string>

// Black modules of moduleSize pixels on white, with the four-module quiet zone the standard asks
// for; a null image when the text does not fit into a QR code.
QImage QrCodeImage(const std::string& text, int moduleSize);
