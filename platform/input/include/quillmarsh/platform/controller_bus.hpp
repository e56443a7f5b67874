#pragma once

// The virtual game-controller bus driver and its client: a bus connection, virtual Xbox 360
// controllers on it, and the errors whose texts reach the viewer. This machine has no such driver:
// a simulated bus stands in, absent unless QUILLMARSH_SIMULATED_CONTROLLER_BUS is set or a test
// installs one. Every call blocks until the (simulated) driver answers.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quillmarsh::platform {

// One Xbox 360 controller state in the driver's field order.
struct ControllerReport {
    std::uint16_t buttons = 0;
    std::uint8_t left_trigger = 0, right_trigger = 0;
    std::int16_t left_x = 0, left_y = 0, right_x = 0, right_y = 0;
    friend bool operator==(const ControllerReport&, const ControllerReport&) = default;
};

enum class BusErrorKind {
    System,
    BusNotFound,
    BusAccessFailed,
    BusVersionMismatch,
    NoFreeSlot,
    AlreadyConnected,
    NotPluggedIn,
    TargetNotReady,
    UserIndexOutOfRange,
    OperationAborted,
};

struct BusError {
    BusErrorKind kind = BusErrorKind::System;
    std::optional<std::uint32_t> code;  // the system error number, where the kind carries one
    std::string text() const;
    friend bool operator==(const BusError&, const BusError&) = default;
};

template <class T>
using BusResult = std::expected<T, BusError>;

class BusTarget;

// One open connection to the bus; opening again is always allowed.
class ControllerBus {
public:
    static BusResult<ControllerBus> open();
    // A controller of this bus with its own handle, not yet plugged in (fails with a system error
    // when the handle cannot be duplicated).
    BusResult<BusTarget> new_target() const;

    struct Connection;

private:
    explicit ControllerBus(std::shared_ptr<Connection> connection) : connection_(std::move(connection)) {}
    std::shared_ptr<Connection> connection_;
};

// One virtual wired Xbox 360 controller (vendor 0x045E, product 0x028E). Dropping it while plugged
// in unplugs it once, ignoring the result.
class BusTarget {
public:
    BusTarget(BusTarget&& other) noexcept;
    BusTarget& operator=(BusTarget&& other) noexcept;
    ~BusTarget();

    BusResult<void> plug_in();
    BusResult<void> wait_ready();
    BusResult<void> submit(const ControllerReport& report);
    BusResult<std::uint8_t> user_index();
    BusResult<void> unplug();

private:
    friend class ControllerBus;
    explicit BusTarget(std::shared_ptr<ControllerBus::Connection> connection) : connection_(std::move(connection)) {}
    std::shared_ptr<ControllerBus::Connection> connection_;
    std::optional<std::uint64_t> serial_;  // the bus's identifier while plugged in
};

// Whether a connection to the bus driver can be opened (it is closed again at once).
bool controller_bus_available();

// The simulated driver, for tests.
namespace simulated_controller_bus {

enum class Presence { Present, Absent, AccessDenied, VersionMismatch };
enum class Operation { Open, NewTarget, PlugIn, WaitReady, Submit, UserIndex, Unplug };

// What the bus saw, in order; `controller` names one plug-in (counted from 1).
struct Record {
    enum class Kind { PlugIn, Report, Unplug };
    Kind kind = Kind::PlugIn;
    std::uint64_t controller = 0;
    ControllerReport report;  // reports only
    friend bool operator==(const Record&, const Record&) = default;
};

// Installs a fresh bus: no controllers, no failures, no records.
void install(Presence presence);
// The next `times` calls of `operation` fail with `error` (a negative count: every call until reset).
void fail(Operation operation, BusError error, int times = -1);
std::vector<Record> records();
// How many controllers are plugged in now.
std::size_t plugged();

}  // namespace simulated_controller_bus

}  // namespace quillmarsh::platform
