#pragma once
// The RC-S380 on the USB bus through libusb-1.0: the device 054C:06C1 or 054C:06C3, its one
// interface with a bulk OUT and a bulk IN endpoint (found in the descriptors). Linux's port100
// NFC driver claims the reader when it is plugged in; libusb's auto-detach takes it from the
// driver while memora holds it and gives it back on release, so nothing has to be blacklisted.
// Write access to the device node is all that needs (the package's udev rule gives it to the
// group memora).
//
// WaitForDevice waits for libusb's hot-plug event where libusb offers one, else for its limit.

#include "card/Rcs380Transport.h"

#include <condition_variable>
#include <mutex>

struct libusb_context;
struct libusb_device;
struct libusb_device_handle;

class CRcs380UsbTransport : public IRcs380Transport {
public:
    CRcs380UsbTransport();
    ~CRcs380UsbTransport() override;
    CRcs380UsbTransport(const CRcs380UsbTransport&) = delete;
    CRcs380UsbTransport& operator=(const CRcs380UsbTransport&) = delete;

    Rcs380OpenResult Open() override;
    void Close() override;
    Rcs380Io Write(const std::vector<std::uint8_t>& bytes, std::chrono::milliseconds limit) override;
    Rcs380Io Read(std::vector<std::uint8_t>& bytes, std::chrono::milliseconds limit) override;
    void WaitForDevice(std::chrono::milliseconds limit) override;
    void SetStopping(bool stopping) override;

private:
    Rcs380OpenResult OpenDevice(libusb_device* device);
    // Handles libusb's events until a reader arrives, the limit passes or stopping; false when
    // no hot-plug callback could be registered.
    bool WaitForArrival(std::chrono::milliseconds limit);
    bool Stopping();

    libusb_context* m_context = nullptr;  // null when libusb could not start; fixed after construction
    libusb_device_handle* m_handle = nullptr;
    int m_interface = -1;
    unsigned char m_out = 0;
    unsigned char m_in = 0;

    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stopping = false;
};
