// One-pole smoother: y = (1 - k) * x + k * y, starting at 0.
#pragma once

namespace korvan {

class COnePoleSmoother {
  public:
    explicit COnePoleSmoother(double k = 0) : k(k) {}
    void SetCoefficient(double coefficient) { k = coefficient; }
    double Process(double x) {
        y = (1 - k) * x + k * y;
        return y;
    }
    void Reset() { y = 0; }
    double Value() const { return y; }

  private:
    double k;
    double y = 0;
};

}  // namespace korvan
