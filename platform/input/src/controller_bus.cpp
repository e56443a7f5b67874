#include "quillmarsh/platform/controller_bus.hpp"

#include <array>
#include <cstdlib>
#include <fmt/format.h>
#include <map>
#include <mutex>
#include <utility>

namespace quillmarsh::platform {
namespace {

using simulated_controller_bus::Operation;
using simulated_controller_bus::Presence;
using simulated_controller_bus::Record;

constexpr std::uint32_t kAccessDenied = 5;
constexpr std::size_t kUserIndices = 4;
constexpr std::size_t kOperations = 7;

struct Failure {
    BusError error;
    int remaining = 0;  // negative: until the bus is installed again
};

// The simulated driver: one per process, shared by every connection.
struct Driver {
    std::mutex mutex;
    std::optional<Presence> installed;  // none: follow the environment
    std::array<std::optional<Failure>, kOperations> failures;
    std::map<std::uint64_t, std::uint8_t> plugged;  // controller -> user index
    std::vector<Record> records;
    std::uint64_t next_controller = 1;

    Presence presence() const {
        if (installed) return *installed;
        return std::getenv("QUILLMARSH_SIMULATED_CONTROLLER_BUS") != nullptr ? Presence::Present : Presence::Absent;
    }
    // Caller holds mutex: the scripted failure of this call, if any.
    std::optional<BusError> scripted(Operation operation) {
        auto& failure = failures[static_cast<std::size_t>(operation)];
        if (!failure) return std::nullopt;
        BusError error = failure->error;
        if (failure->remaining > 0 && --failure->remaining == 0) failure.reset();
        return error;
    }
};

Driver& driver() {
    static Driver instance;
    return instance;
}

std::unexpected<BusError> error_of(BusErrorKind kind) { return std::unexpected(BusError{kind, std::nullopt}); }

}  // namespace

struct ControllerBus::Connection {};

std::string BusError::text() const {
    const std::uint32_t number = code.value_or(0);
    switch (kind) {
        case BusErrorKind::System: return fmt::format("win error: {}", number);
        case BusErrorKind::BusNotFound: return "bus not found";
        case BusErrorKind::BusAccessFailed: return fmt::format("bus access failed: {}", number);
        case BusErrorKind::BusVersionMismatch: return "bus version mismatch";
        case BusErrorKind::NoFreeSlot: return "no free slot";
        case BusErrorKind::AlreadyConnected: return "already connected";
        case BusErrorKind::NotPluggedIn: return "not plugged in";
        case BusErrorKind::TargetNotReady: return "target not ready";
        case BusErrorKind::UserIndexOutOfRange: return "user index out of range";
        case BusErrorKind::OperationAborted: return "operation aborted";
    }
    return "unknown bus error";
}

BusResult<ControllerBus> ControllerBus::open() {
    Driver& d = driver();
    std::lock_guard lock(d.mutex);
    switch (d.presence()) {
        case Presence::Absent: return error_of(BusErrorKind::BusNotFound);
        case Presence::AccessDenied: return std::unexpected(BusError{BusErrorKind::BusAccessFailed, kAccessDenied});
        case Presence::VersionMismatch: return error_of(BusErrorKind::BusVersionMismatch);
        case Presence::Present: break;
    }
    if (auto failure = d.scripted(Operation::Open)) return std::unexpected(*failure);
    return ControllerBus(std::make_shared<Connection>());
}

BusResult<BusTarget> ControllerBus::new_target() const {
    Driver& d = driver();
    std::lock_guard lock(d.mutex);
    if (auto failure = d.scripted(Operation::NewTarget)) return std::unexpected(*failure);
    return BusTarget(connection_);
}

BusTarget::BusTarget(BusTarget&& other) noexcept
    : connection_(std::move(other.connection_)), serial_(std::exchange(other.serial_, std::nullopt)) {}

BusTarget& BusTarget::operator=(BusTarget&& other) noexcept {
    if (this != &other) {
        if (serial_) (void)unplug();
        connection_ = std::move(other.connection_);
        serial_ = std::exchange(other.serial_, std::nullopt);
    }
    return *this;
}

BusTarget::~BusTarget() {
    if (serial_) (void)unplug();
}

BusResult<void> BusTarget::plug_in() {
    if (serial_) return error_of(BusErrorKind::AlreadyConnected);
    Driver& d = driver();
    std::lock_guard lock(d.mutex);
    if (auto failure = d.scripted(Operation::PlugIn)) return std::unexpected(*failure);
    if (d.plugged.size() >= kUserIndices) return error_of(BusErrorKind::NoFreeSlot);
    std::uint8_t index = 0;  // the lowest user index no plugged controller holds
    for (bool taken = true; taken;) {
        taken = false;
        for (const auto& entry : d.plugged) taken = taken || entry.second == index;
        if (taken) ++index;
    }
    const std::uint64_t controller = d.next_controller++;
    d.plugged.emplace(controller, index);
    d.records.push_back({Record::Kind::PlugIn, controller, {}});
    serial_ = controller;
    return {};
}

BusResult<void> BusTarget::wait_ready() {
    if (!serial_) return error_of(BusErrorKind::NotPluggedIn);
    Driver& d = driver();
    std::lock_guard lock(d.mutex);
    if (auto failure = d.scripted(Operation::WaitReady)) return std::unexpected(*failure);
    return {};
}

BusResult<void> BusTarget::submit(const ControllerReport& report) {
    if (!serial_) return error_of(BusErrorKind::NotPluggedIn);
    Driver& d = driver();
    std::lock_guard lock(d.mutex);
    if (auto failure = d.scripted(Operation::Submit)) return std::unexpected(*failure);
    if (!d.plugged.contains(*serial_)) return error_of(BusErrorKind::TargetNotReady);
    d.records.push_back({Record::Kind::Report, *serial_, report});
    return {};
}

BusResult<std::uint8_t> BusTarget::user_index() {
    if (!serial_) return error_of(BusErrorKind::NotPluggedIn);
    Driver& d = driver();
    std::lock_guard lock(d.mutex);
    if (auto failure = d.scripted(Operation::UserIndex)) return std::unexpected(*failure);
    const auto found = d.plugged.find(*serial_);
    if (found == d.plugged.end()) return error_of(BusErrorKind::NotPluggedIn);
    return found->second;
}

BusResult<void> BusTarget::unplug() {
    if (!serial_) return error_of(BusErrorKind::NotPluggedIn);
    Driver& d = driver();
    std::lock_guard lock(d.mutex);
    if (auto failure = d.scripted(Operation::Unplug)) return std::unexpected(*failure);
    d.plugged.erase(*serial_);
    d.records.push_back({Record::Kind::Unplug, *serial_, {}});
    serial_.reset();
    return {};
}

bool controller_bus_available() { return ControllerBus::open().has_value(); }

namespace simulated_controller_bus {

void install(Presence presence) {
    Driver& d = driver();
    std::lock_guard lock(d.mutex);
    d.installed = presence;
    d.failures = {};
    d.plugged.clear();
    d.records.clear();
}

void fail(Operation operation, BusError error, int times) {
    Driver& d = driver();
    std::lock_guard lock(d.mutex);
    auto& failure = d.failures[static_cast<std::size_t>(operation)];
    if (times == 0) {
        failure.reset();
    } else {
        failure = Failure{std::move(error), times};
    }
}

std::vector<Record> records() {
    Driver& d = driver();
    std::lock_guard lock(d.mutex);
    return d.records;
}

std::size_t plugged() {
    Driver& d = driver();
    std::lock_guard lock(d.mutex);
    return d.plugged.size();
}

}  // namespace simulated_controller_bus

}  // namespace quillmarsh::platform
