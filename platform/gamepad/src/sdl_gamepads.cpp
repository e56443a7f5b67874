#include <SDL.h>

#include <array>
#include <map>

#include "quillmarsh/platform/gamepad.hpp"

namespace quillmarsh::platform::gamepad {
namespace {

constexpr double kAxisFull = 32767.0;

// The standard order onto SDL's buttons; the triggers (6, 7) are axes.
constexpr std::array<int, kButtonCount> kButtons{
    SDL_CONTROLLER_BUTTON_A,          SDL_CONTROLLER_BUTTON_B,           SDL_CONTROLLER_BUTTON_X,
    SDL_CONTROLLER_BUTTON_Y,          SDL_CONTROLLER_BUTTON_LEFTSHOULDER, SDL_CONTROLLER_BUTTON_RIGHTSHOULDER,
    -1,                               -1,                                SDL_CONTROLLER_BUTTON_BACK,
    SDL_CONTROLLER_BUTTON_START,      SDL_CONTROLLER_BUTTON_LEFTSTICK,   SDL_CONTROLLER_BUTTON_RIGHTSTICK,
    SDL_CONTROLLER_BUTTON_DPAD_UP,    SDL_CONTROLLER_BUTTON_DPAD_DOWN,   SDL_CONTROLLER_BUTTON_DPAD_LEFT,
    SDL_CONTROLLER_BUTTON_DPAD_RIGHT, SDL_CONTROLLER_BUTTON_GUIDE,
};
constexpr std::array<SDL_GameControllerAxis, kAxisCount> kAxes{SDL_CONTROLLER_AXIS_LEFTX, SDL_CONTROLLER_AXIS_LEFTY,
                                                               SDL_CONTROLLER_AXIS_RIGHTX, SDL_CONTROLLER_AXIS_RIGHTY};

class SdlGamepads final : public GamepadLibrary {
public:
    ~SdlGamepads() override {
        for (auto& [id, controller] : open_) SDL_GameControllerClose(controller);
        SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
        // The last user gives back what SDL keeps beyond its subsystems (its hints among them).
        if (SDL_WasInit(SDL_INIT_EVERYTHING) == 0) SDL_Quit();
    }

    void pump_events() override {
        SDL_PumpEvents();
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    }

    std::vector<ControllerId> connected() override {
        for (auto it = open_.begin(); it != open_.end();) {
            if (SDL_GameControllerGetAttached(it->second)) {
                ++it;
                continue;
            }
            SDL_GameControllerClose(it->second);
            it = open_.erase(it);
        }
        std::vector<ControllerId> ids;
        const int count = SDL_NumJoysticks();
        for (int i = 0; i < count; ++i) {
            if (!SDL_IsGameController(i)) continue;
            const ControllerId id = SDL_JoystickGetDeviceInstanceID(i);
            if (id < 0) continue;
            if (!open_.contains(id)) {
                SDL_GameController* controller = SDL_GameControllerOpen(i);
                if (controller == nullptr) continue;
                open_.emplace(id, controller);
            }
            ids.push_back(id);
        }
        return ids;
    }

    double button(ControllerId id, int index) override {
        SDL_GameController* c = find(id);
        if (c == nullptr || index < 0 || index >= kButtonCount) return 0;
        if (index == 6 || index == 7) {
            const auto axis = index == 6 ? SDL_CONTROLLER_AXIS_TRIGGERLEFT : SDL_CONTROLLER_AXIS_TRIGGERRIGHT;
            return SDL_GameControllerGetAxis(c, axis) / kAxisFull;
        }
        return SDL_GameControllerGetButton(c, static_cast<SDL_GameControllerButton>(kButtons[index])) ? 1.0 : 0.0;
    }

    double axis(ControllerId id, int index) override {
        SDL_GameController* c = find(id);
        if (c == nullptr || index < 0 || index >= kAxisCount) return 0;
        const double value = SDL_GameControllerGetAxis(c, kAxes[index]) / kAxisFull;
        return index % 2 == 1 ? -value : value;  // SDL's y axes point down
    }

    std::string name(ControllerId id) override {
        SDL_GameController* c = find(id);
        if (c == nullptr) return {};
        if (const char* mapped = SDL_GameControllerName(c)) return mapped;
        const char* system = SDL_JoystickName(SDL_GameControllerGetJoystick(c));
        return system != nullptr ? system : "";
    }

    std::optional<std::uint16_t> vendor(ControllerId id) override {
        SDL_GameController* c = find(id);
        if (c == nullptr) return std::nullopt;
        const std::uint16_t v = SDL_GameControllerGetVendor(c);
        if (v == 0) return std::nullopt;
        return v;
    }

private:
    SDL_GameController* find(ControllerId id) {
        auto it = open_.find(id);
        return it == open_.end() ? nullptr : it->second;
    }

    std::map<ControllerId, SDL_GameController*> open_;
};

}  // namespace

Result<std::unique_ptr<GamepadLibrary>> open_gamepad_library() {
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    // SIGINT and SIGTERM stay the program's: SDL would turn them into quit events nobody reads.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) return fail(SDL_GetError());
    return std::unique_ptr<GamepadLibrary>(new SdlGamepads());
}

}  // namespace quillmarsh::platform::gamepad
