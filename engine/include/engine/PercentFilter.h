#pragma once
// Which progress percentages are worth showing. The first one a job computes
// is only remembered; later ones pass when they differ from the last one seen.
// Held per job (the owner resets it when a job starts) and used by one thread.

namespace engine {

class PercentFilter {
  public:
    bool Passes(int percent) {
        if (!seen_) {
            seen_ = true;
            last_ = percent;
            return false;
        }
        if (percent == last_)
            return false;
        last_ = percent;
        return true;
    }
    void Reset() { seen_ = false; }

  private:
    bool seen_ = false;
    int last_ = 0;
};

}  // namespace engine
