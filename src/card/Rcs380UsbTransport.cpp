/*
 * Finds the reader among libusb's devices, claims its bulk interface and moves frames as
 * synchronous transfers. Open fills the handle, interface and endpoint members together, Write and
 * Read use them, and Close clears the handle, after which both report Gone until the next Open.
 * WaitForDevice blocks either in libusb's event handling or on a condition variable, and
 * SetStopping wakes both. The stop flag is the state shared between threads and is guarded by the
 * mutex; the device members have no lock and belong to the one thread that uses the transport.
 */
#include "card/Rcs380UsbTransport.h"

#include <libusb.h>

#include <algorithm>
#include <climits>

namespace {

constexpr std::uint16_t kSonyVendor = 0x054C;
constexpr std::uint16_t kRcs380Products[] = {0x06C1, 0x06C3};
// A multiple of the endpoint's packet size, above the longest answer, so a transfer never overflows.
constexpr int kReadSize = 512;

// Needs no open device, so it works without access rights and from within the hot-plug callback. A
// descriptor that cannot be read counts as another device.
bool IsRcs380(libusb_device* device)
{
    libusb_device_descriptor descriptor{};
    return libusb_get_device_descriptor(device, &descriptor) == LIBUSB_SUCCESS && descriptor.idVendor == kSonyVendor &&
           std::find(std::begin(kRcs380Products), std::end(kRcs380Products), descriptor.idProduct) !=
               std::end(kRcs380Products);
}

struct BulkEndpoints {
    // Interface 0 is a valid number, so -1 stands for none found. Endpoint 0 is the control
    // endpoint and never bulk, so 0 can mean missing below.
    int interfaceNumber = -1;
    unsigned char out = 0;
    unsigned char in = 0;
};

// The first interface with a bulk endpoint in each direction.
BulkEndpoints FindBulkEndpoints(libusb_device* device)
{
    BulkEndpoints found;
    libusb_config_descriptor* config = nullptr;
    if (libusb_get_active_config_descriptor(device, &config) != LIBUSB_SUCCESS) {
        return found;
    }
    for (int i = 0; i < config->bNumInterfaces && found.interfaceNumber < 0; ++i) {
        if (config->interface[i].num_altsetting < 1) {
            continue;
        }
        // Only setting 0 is examined; no other alternate setting is ever selected here.
        const libusb_interface_descriptor& setting = config->interface[i].altsetting[0];
        BulkEndpoints candidate;
        for (int e = 0; e < setting.bNumEndpoints; ++e) {
            const libusb_endpoint_descriptor& endpoint = setting.endpoint[e];
            if ((endpoint.bmAttributes & LIBUSB_TRANSFER_TYPE_MASK) != LIBUSB_TRANSFER_TYPE_BULK) {
                continue;
            }
            ((endpoint.bEndpointAddress & LIBUSB_ENDPOINT_DIR_MASK) == LIBUSB_ENDPOINT_IN ? candidate.in : candidate.out) =
                endpoint.bEndpointAddress;
        }
        // Both directions must come from the same interface, as only one is claimed. A candidate
        // with just one of them is dropped and the next interface starts afresh.
        if (candidate.in != 0 && candidate.out != 0) {
            candidate.interfaceNumber = setting.bInterfaceNumber;
            found = candidate;
        }
    }
    // The descriptors above point into config, so the numbers were copied into found before this.
    libusb_free_config_descriptor(config);
    return found;
}

// Every error but a time-out becomes Gone, a stalled endpoint as much as an unplugged reader, so
// the caller has to open the device again.
Rcs380Io IoOf(int rc)
{
    if (rc == LIBUSB_SUCCESS) {
        return Rcs380Io::Done;
    }
    return rc == LIBUSB_ERROR_TIMEOUT ? Rcs380Io::TimedOut : Rcs380Io::Gone;
}

unsigned int TimeoutMs(std::chrono::milliseconds limit)
{
    // libusb reads 0 as no limit at all.
    return static_cast<unsigned int>(std::clamp<long long>(limit.count(), 1, UINT_MAX));
}

// Runs inside the event handling that WaitForArrival drives. The registration filters by vendor
// only, so the product is checked here.
int LIBUSB_CALL OnArrival(libusb_context*, libusb_device* device, libusb_hotplug_event, void* arrived)
{
    if (IsRcs380(device)) {
        *static_cast<bool*>(arrived) = true;
    }
    return 0;  // stay registered until the wait deregisters
}

}  // namespace

CRcs380UsbTransport::CRcs380UsbTransport()
{
    if (libusb_init(&m_context) != LIBUSB_SUCCESS) {
        m_context = nullptr;
    }
}

// The handle must be closed before the context it belongs to is ended.
CRcs380UsbTransport::~CRcs380UsbTransport()
{
    Close();
    if (m_context != nullptr) {
        libusb_exit(m_context);
    }
}

Rcs380OpenResult CRcs380UsbTransport::Open()
{
    // Makes a repeated Open start from a released device instead of leaking the old handle.
    Close();
    if (m_context == nullptr) {
        return Rcs380OpenResult::InitFailed;
    }
    libusb_device** devices = nullptr;
    const ssize_t count = libusb_get_device_list(m_context, &devices);
    if (count < 0) {
        return Rcs380OpenResult::InitFailed;
    }
    // Of several readers the first that opens is used; the most telling failure is kept.
    Rcs380OpenResult result = Rcs380OpenResult::NoDevice;
    for (ssize_t i = 0; i < count && result != Rcs380OpenResult::Ok; ++i) {
        if (IsRcs380(devices[i])) {
            const Rcs380OpenResult opened = OpenDevice(devices[i]);
            // A NoDevice does not overwrite an earlier failure: NoAccess then NoDevice stays
            // NoAccess, while NoAccess then Busy ends as Busy.
            result = opened == Rcs380OpenResult::NoDevice ? result : opened;
        }
    }
    // The 1 drops the list's reference to each device; an opened handle holds its own, so the
    // chosen device stays valid.
    libusb_free_device_list(devices, 1);
    return result;
}

Rcs380OpenResult CRcs380UsbTransport::OpenDevice(libusb_device* device)
{
    const BulkEndpoints endpoints = FindBulkEndpoints(device);
    if (endpoints.interfaceNumber < 0) {
        return Rcs380OpenResult::NoDevice;
    }
    libusb_device_handle* handle = nullptr;
    int rc = libusb_open(device, &handle);
    if (rc != LIBUSB_SUCCESS) {
        return rc == LIBUSB_ERROR_ACCESS ? Rcs380OpenResult::NoAccess : Rcs380OpenResult::NoDevice;
    }
    // Not offered on every platform; where it is not, there is no kernel driver to detach either.
    libusb_set_auto_detach_kernel_driver(handle, 1);
    rc = libusb_claim_interface(handle, endpoints.interfaceNumber);
    if (rc != LIBUSB_SUCCESS) {
        // The handle is still local here, so Close would not find it and it has to be closed by
        // hand.
        libusb_close(handle);
        if (rc == LIBUSB_ERROR_BUSY) {
            return Rcs380OpenResult::Busy;
        }
        return rc == LIBUSB_ERROR_ACCESS ? Rcs380OpenResult::NoAccess : Rcs380OpenResult::NoDevice;
    }
    // Set only once the claim has succeeded, so a non-null m_handle means a claimed interface with
    // valid endpoints.
    m_handle = handle;
    m_interface = endpoints.interfaceNumber;
    m_out = endpoints.out;
    m_in = endpoints.in;
    return Rcs380OpenResult::Ok;
}

void CRcs380UsbTransport::Close()
{
    if (m_handle == nullptr) {
        return;
    }
    // Releasing gives the interface back to port100 (auto-detach); a device already gone fails it harmlessly.
    libusb_release_interface(m_handle, m_interface);
    libusb_close(m_handle);
    m_handle = nullptr;
}

Rcs380Io CRcs380UsbTransport::Write(const std::vector<std::uint8_t>& bytes, std::chrono::milliseconds limit)
{
    if (m_handle == nullptr) {
        return Rcs380Io::Gone;
    }
    std::vector<std::uint8_t> out = bytes;  // libusb takes a mutable buffer
    int sent = 0;
    const int rc = libusb_bulk_transfer(m_handle, m_out, out.data(), static_cast<int>(out.size()), &sent, TimeoutMs(limit));
    // A short write leaves the reader with part of a frame. As TimedOut it makes the session abort
    // and send the frame again, without giving up the device.
    if (rc == LIBUSB_SUCCESS && sent != static_cast<int>(out.size())) {
        return Rcs380Io::TimedOut;
    }
    return IoOf(rc);
}

Rcs380Io CRcs380UsbTransport::Read(std::vector<std::uint8_t>& bytes, std::chrono::milliseconds limit)
{
    if (m_handle == nullptr) {
        return Rcs380Io::Gone;
    }
    // The buffer needs its full size before the transfer and is then cut to what came. After a
    // failure it is empty, even if some bytes had arrived.
    bytes.resize(kReadSize);
    int received = 0;
    const int rc = libusb_bulk_transfer(m_handle, m_in, bytes.data(), kReadSize, &received, TimeoutMs(limit));
    bytes.resize(rc == LIBUSB_SUCCESS ? static_cast<std::size_t>(received) : 0);
    return IoOf(rc);
}

void CRcs380UsbTransport::WaitForDevice(std::chrono::milliseconds limit)
{
    if (m_context != nullptr && libusb_has_capability(LIBUSB_CAP_HAS_HOTPLUG) != 0 && WaitForArrival(limit)) {
        return;
    }
    // Reached without hot-plug support or when the callback could not be registered. The predicate
    // covers a stop that was set before the wait began.
    std::unique_lock lock(m_mutex);
    m_wake.wait_for(lock, limit, [this] { return m_stopping; });
}

bool CRcs380UsbTransport::WaitForArrival(std::chrono::milliseconds limit)
{
    // libusb holds the address of this local until the callback is deregistered, so every path
    // after registration must reach that call.
    bool arrived = false;
    libusb_hotplug_callback_handle callback = 0;
    if (libusb_hotplug_register_callback(m_context, LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED, LIBUSB_HOTPLUG_NO_FLAGS,
                                         kSonyVendor, LIBUSB_HOTPLUG_MATCH_ANY, LIBUSB_HOTPLUG_MATCH_ANY, OnArrival,
                                         &arrived, &callback) != LIBUSB_SUCCESS) {
        return false;
    }
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // SetStopping interrupts libusb's event handling, so a stop ends the wait at once.
    while (!arrived && !Stopping()) {
        // Worked out anew each round, because event handling may return early for other events and
        // must not extend the limit.
        const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            break;
        }
        // 1,500,000 microseconds left become 1 second and 500,000 microseconds.
        timeval wait{static_cast<time_t>(left.count() / 1'000'000), static_cast<suseconds_t>(left.count() % 1'000'000)};
        libusb_handle_events_timeout_completed(m_context, &wait, nullptr);
    }
    libusb_hotplug_deregister_callback(m_context, callback);
    return true;
}

void CRcs380UsbTransport::SetStopping(bool stopping)
{
    {
        // Changing the flag under the lock keeps a waiter from missing the wake-up between its
        // check and its sleep.
        const std::lock_guard lock(m_mutex);
        m_stopping = stopping;
    }
    m_wake.notify_all();
    // The condition variable does not reach a thread inside libusb's event handling, which needs
    // its own interrupt. The context is fixed after construction, so it is read without the lock.
    if (stopping && m_context != nullptr) {
        libusb_interrupt_event_handler(m_context);
    }
}

bool CRcs380UsbTransport::Stopping()
{
    const std::lock_guard lock(m_mutex);
    return m_stopping;
}
