#pragma once

// select: waits on two to ten sources at once and yields the first one that is ready.
//
//   auto event = co_await select(stop.notified(), inbound.recv(), status_tick.tick());
//   switch (event.index()) { ... }        // or std::holds_alternative / std::visit
//
// Each turn polls the sources starting at a randomly chosen one and going round, so no source
// starves another (select_in_order polls them in argument order instead). Only the chosen source gives up an item; the others keep theirs for the next
// turn. A source's value type is the variant's alternative at its position (types may repeat;
// tell them apart by index()).
//
//   select(only_if(!heartbeats.empty(), heartbeats.join_next()), ...)   // a branch that sits out
//
// Sources of the same value type (two intervals) can be told apart by type with as<Tag>:
//   struct StatusTick { Instant at; };  struct MemoryTick { Instant at; };
//   auto event = co_await select(stop.notified(), as<StatusTick>(status.tick()), as<MemoryTick>(memory.tick()));
//   if (std::holds_alternative<Notified>(event)) break;
//   co_await std::visit([&](auto& e) { return handle(agent, std::move(e)); }, event);

#include <array>
#include <cstddef>
#include <tuple>
#include <variant>

#include "quillmarsh/runtime/detail/random.hpp"
#include "quillmarsh/runtime/detail/wait.hpp"

namespace quillmarsh::runtime {

namespace detail {

template <bool InOrder, class... P>
awaitable<std::variant<typename P::value_type...>> select_pollers(P... pollers) {
    using Out = std::variant<typename P::value_type...>;
    constexpr std::size_t kCount = sizeof...(P);
    Parker parker;
    std::array<WaitNode, kCount> nodes;
    for (auto& node : nodes) node.parker = &parker;
    std::tuple<P&...> sources(pollers...);
    ScopeExit disarm([&] {
        [&]<std::size_t... I>(std::index_sequence<I...>) {
            (std::get<I>(sources).disarm(nodes[I]), ...);
        }(std::index_sequence_for<P...>{});
    });
    const auto poll_at = [&]<std::size_t... I>(std::size_t at, std::optional<Out>& out, std::index_sequence<I...>) {
        (void)((at == I && [&] {
                   if (auto value = std::get<I>(sources).poll(nodes[I])) out.emplace(std::in_place_index<I>, std::move(*value));
                   return true;
               }()) ||
               ...);
    };
    for (;;) {
        if (abort_pending()) co_await confirm_abort();
        const std::size_t start = InOrder ? 0 : random_index(kCount);
        std::optional<Out> out;
        for (std::size_t step = 0; step < kCount && !out; ++step) {
            poll_at((start + step) % kCount, out, std::index_sequence_for<P...>{});
        }
        if (out) co_return std::move(*out);
        if (!parker.take_wake()) co_await parker.park();
    }
}

}  // namespace detail

// A branch that takes part only when `enabled`; otherwise it is never ready this turn.
template <Poller P>
Source<detail::OnlyIfPoller<P>> only_if(bool enabled, Source<P> source) {
    return Source(detail::OnlyIfPoller<P>{source.poller(), enabled});
}

// The same source, its values wrapped as Tag{value}.
template <class Tag, Poller P>
Source<detail::TagPoller<Tag, P>> as(Source<P> source) {
    return Source(detail::TagPoller<Tag, P>{source.poller()});
}

template <class... P>
    requires(sizeof...(P) >= 2 && sizeof...(P) <= 10)
awaitable<std::variant<typename P::value_type...>> select(Source<P>... sources) {
    return detail::select_pollers<false>(sources.poller()...);
}

// The same wait, but every turn polls the sources in argument order: the first ready one wins
// (an end signal put first beats a message that is ready at the same time).
template <class... P>
    requires(sizeof...(P) >= 2 && sizeof...(P) <= 10)
awaitable<std::variant<typename P::value_type...>> select_in_order(Source<P>... sources) {
    return detail::select_pollers<true>(sources.poller()...);
}

}  // namespace quillmarsh::runtime
