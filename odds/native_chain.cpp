// The run's chain on machine numbers, for exact ints and floats: the fast path. Its states are
// those of the generic path, an int balance and a float balance of the same value two states
// as there.
#include "odds/chain.hpp"

#include "common/simulated_run.hpp"

namespace odds {
namespace {

class NativeSpace {
public:
    using Key = NativeKey;
    static constexpr std::size_t sums = simulated_sums;
    static constexpr bool returns = false;
    static constexpr bool keeps_finals = true;
    static constexpr std::size_t slots_per_state = 2;
    static constexpr auto signals = &Interrupts::machine;

    NativeSpace(const Amount amounts[4], PyObject* round) noexcept
        : round_(round), base_unit_(amounts[0]), initial_balance_(amounts[1]), goal_(amounts[2]),
          max_loss_(amounts[3])
    {
    }

    Step start(Key& k)
    {
        bv::SimulatedStart start;
        Step s = bv::simulated_start(round_, initial_balance_, goal_, max_loss_, start);
        if (s != Step::ok)
            return s;
        target_ = start.target;
        floor_ = start.floor;
        k = {start.balance.v, start.initial_balance.v, 1, start.balance.integral};
        return Step::ok;
    }

    Step ending(const Key& k, Ending& end)
    {
        const Level* lv;
        Step s = level(k.level, lv);
        if (s != Step::ok)
            return s;
        // The loop test, its two halves in their order; nan fails both.
        end.final = !(k.balance >= lv->lowest) || !(k.balance < target_.v);
        simulated_end(end, k.balance >= target_.v, k.balance);
        return Step::ok;
    }

    Step next(const Key& k, Key* hit, Key* miss)
    {
        Level& lv = levels_[k.level - 1];
        Amount paid, balance;
        if (!sub({k.balance, k.balance_int}, lv.stake, paid))
            return Step::bail;
        if (!round2_through(round_, paid, balance))
            return Step::error;
        if (miss)
            *miss = {balance.v, k.high, k.level + 1, balance.integral};
        if (hit) {
            if (!lv.payout_known) {
                Step s = bv::hit_payout(round_, lv.stake, lv.payout);
                if (s != Step::ok)
                    return s;
                lv.payout_known = true;
            }
            if (!add(balance, lv.payout, balance))
                return Step::bail;
            if (balance.v > k.high)
                *hit = {balance.v, balance.v, 1, balance.integral};
            else
                *hit = {balance.v, k.high, k.level, balance.integral};
        }
        return Step::ok;
    }

    Step hash(const Key& k, std::uint64_t& out) const noexcept
    {
        out = state_hash(key_bits(k.balance), key_bits(k.high),
                         static_cast<std::uint64_t>(k.level) * 2 + k.balance_int);
        return Step::ok;
    }

    Step same(const Key& a, const Key& b, bool& out) const noexcept
    {
        out = key_bits(a.balance) == key_bits(b.balance) && key_bits(a.high) == key_bits(b.high)
           && a.level == b.level && a.balance_int == b.balance_int;
        return Step::ok;
    }

private:
    // Unlike the estimate's fixed table of levels, this one grows as far as the walk climbs;
    // and a payout is computed at its level's first hit, since a bail starts the whole walk
    // again on the objects and a level that is only ever missed need not cause one.
    struct Level {
        Amount stake;
        double lowest;  // the floor plus the stake: the least balance that plays the spin
        Amount payout;  // round(12 * stake / 10, 2), computed at the level's first hit
        bool payout_known;
    };

    // The stake of find_bet_amount at multiplier 3 in mode "Agressive" and its floor test.
    Step level(std::int32_t number, const Level*& out)
    {
        while (levels_.size() < static_cast<std::size_t>(number)) {
            Level lv{};
            Step s = bv::aggressive_stake(round_, base_unit_, static_cast<std::int64_t>(levels_.size()) + 1, lv.stake);
            if (s != Step::ok)
                return s;
            Amount lowest;
            if (!add(floor_, lv.stake, lowest))
                return Step::bail;
            lv.lowest = lowest.v;
            levels_.push_back(lv);
        }
        out = &levels_[number - 1];
        return Step::ok;
    }

    PyObject* round_;
    Amount base_unit_, initial_balance_, goal_, max_loss_;
    Amount target_{}, floor_{};
    std::vector<Level> levels_;
};

}  // namespace

Step solve_native(const Amount amounts[4], PyObject* round, double hit_probability,
                  NativeBuffers& buffers, Interrupts& interrupts, Outcome& out) noexcept
{
    NativeSpace space(amounts, round);
    return solve_chain(space, buffers, hit_probability, interrupts, out);
}

}  // namespace odds
