// The live run's shared arguments (cold).
#include "odds/live_call.hpp"

#include "odds/inputs.hpp"
#include "odds/progression.hpp"

namespace odds {

int check_live_call(ModuleState& st, const char* fname, PyObject* const* argv, Context& context,
                    LiveCall& call) noexcept
{
    static const char* const names[] = {"initial_balance", "goal", "max_loss"};
    for (int i = 0; i < 3; ++i)
        if (check_real(st, fname, names[i], argv[i + 1]) < 0)
            return -1;
    call.entries = progression_entries(st, fname, argv[4], context);
    if (!call.entries || check_real(st, fname, "table_limit", argv[5]) < 0
        || hit_probability_of(st, fname, argv[6], call.p) < 0 || state_limit_of(fname, argv[7], call.limit) < 0)
        return -1;
    call.initial_balance = argv[1];
    call.goal = argv[2];
    call.max_loss = argv[3];
    call.table_limit = argv[5];
    // Looked up once per call, where the run looks them up at each use.
    call.round = current_round(st);
    call.prod = call.round ? current_prod(st) : bv::Ref();
    return call.prod ? 0 : -1;
}

}  // namespace odds
