#pragma once
// IRcs380Transport: the USB side of the Sony RC-S380 as the frame and command layer sees it - one
// bulk OUT and one bulk IN endpoint, each transfer with a time limit. The program talks to the real
// device through libusb (CRcs380UsbTransport); the tests put a simulated reader behind it.
//
// One thread uses a transport (the reader thread; before it starts, the thread that opens the
// backend), except SetStopping, which any thread may call.

#include <chrono>
#include <cstdint>
#include <vector>

enum class Rcs380OpenResult {
    Ok,
    InitFailed,  // the USB library itself could not start
    NoDevice,    // no RC-S380 is plugged in
    NoAccess,    // the device is there but this user may not open it (no udev rule, not in the group)
    Busy,        // another program holds the device
};

enum class Rcs380Io {
    Done,
    TimedOut,  // nothing came (or went) within the time limit; the device is still there
    Gone,      // unplugged or failed: only closing and opening again can help
};

class IRcs380Transport {
public:
    virtual ~IRcs380Transport() = default;
    // Finds the reader, takes it from the kernel's driver and claims it.
    [[nodiscard]] virtual Rcs380OpenResult Open() = 0;
    // Releases the device (nothing to do when it is not open).
    virtual void Close() = 0;
    // One bulk OUT transfer of all the bytes.
    [[nodiscard]] virtual Rcs380Io Write(const std::vector<std::uint8_t>& bytes, std::chrono::milliseconds limit) = 0;
    // One bulk IN transfer; on Done, bytes holds what the reader sent.
    [[nodiscard]] virtual Rcs380Io Read(std::vector<std::uint8_t>& bytes, std::chrono::milliseconds limit) = 0;
    // Waits until a reader may have been plugged in, the limit passes or the transport is stopping.
    virtual void WaitForDevice(std::chrono::milliseconds limit) = 0;
    // While stopping, WaitForDevice returns at once, and a wait in progress ends now.
    virtual void SetStopping(bool stopping) = 0;
};
