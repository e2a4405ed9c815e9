// The re-entrant downhill-simplex minimiser behind Simplex (float) and Minimizer (double).
// The caller evaluates the function; Step takes the value at the point it proposed last and
// proposes the next one. Reflection 1, expansion 2, contraction 0.5, shrinking toward the best
// vertex. The state lives in one object per module.
#pragma once

#include <cmath>
#include <cstdint>

template <typename T>
class DownhillSimplex {
 public:
  static constexpr int32_t kMaxParams = 19;

  T initialStep = 0;  // relative size of the first simplex; set before Start

  // False (and nothing started) for N outside 1 .. 19, the capacity of the vertex rows.
  bool Start(int32_t N) {
    if (N < 1 || N > kMaxParams) {
      n_ = 0;
      state_ = State::Idle;
      return false;
    }
    if (initialStep < T(1e-8)) initialStep = T(0.1);
    n_ = N;
    const double s = initialStep;
    p_ = static_cast<T>(s * (std::sqrt(N + 1.0) + N - 1) / (N * 1.414213));
    q_ = static_cast<T>(s * (std::sqrt(N + 1.0) - 1) / (N * 1.414213));
    state_ = State::Start;
    iterated_ = false;
    b_ = w_ = 0;
    return true;
  }

  // params: N values, in (the point evaluated) and out (the next point to evaluate).
  void Step(T* params, T value) {
    if (state_ == State::Idle || !params) return;
    iterated_ = false;
    T x[kRow] = {};
    for (int32_t i = 0; i < n_; ++i) x[i] = params[i];
    switch (state_) {
      case State::Start:
        y_[0] = value;
        Copy(v_[0], x);
        Build(1, x);
        r_ = 1;
        Copy(p_pt_, v_[1]);
        state_ = State::Build;
        break;
      case State::Build: {
        y_[r_] = value;
        const int32_t k = r_ + 1;
        if (k <= n_) {
          Build(k, x);
          r_ = k;
          Copy(p_pt_, v_[k]);
        } else {
          b_ = w_ = 0;
          IterationEnd(false);
        }
        break;
      }
      case State::Reflect:
        if (value <= y_[b_]) {
          Copy(v_[w_], p_pt_);
          y_[w_] = value;
          for (int32_t i = 0; i < n_; ++i) p_pt_[i] = 2 * v_[w_][i] - c_[i];
          state_ = State::Expand;
        } else if (value >= y_[w_]) {
          for (int32_t i = 0; i < n_; ++i) p_pt_[i] = T(0.5) * v_[w_][i] + T(0.5) * c_[i];
          state_ = State::Contract;
        } else {
          Copy(v_[w_], p_pt_);
          y_[w_] = value;
          IterationEnd(true);
        }
        break;
      case State::Expand:
        if (value < y_[b_]) {
          Copy(v_[w_], p_pt_);
          y_[w_] = value;
        }
        IterationEnd(true);
        break;
      case State::Contract:
        if (value < y_[w_]) {
          Copy(v_[w_], p_pt_);
          y_[w_] = value;
          IterationEnd(true);
        } else {
          for (int32_t i = 0; i < n_; ++i) v_[0][i] = (v_[0][i] + v_[b_][i]) / 2;
          k_ = 0;
          r_ = 0;
          Copy(p_pt_, v_[0]);
          state_ = State::Shrink;
        }
        break;
      case State::Shrink:
        y_[k_] = value;
        ++k_;
        if (k_ <= n_) {
          for (int32_t i = 0; i < n_; ++i) v_[k_][i] = (v_[k_][i] + v_[b_][i]) / 2;
          r_ = k_;
          Copy(p_pt_, v_[k_]);
        } else {
          IterationEnd(true);
        }
        break;
      case State::Idle:
        break;
    }
    for (int32_t i = 0; i < n_; ++i) params[i] = p_pt_[i];
  }

  bool ConvergedAbs(double tolerance) const {
    return iterated_ && double(y_[w_]) - double(y_[b_]) < tolerance;
  }

  // |y_w - y_b| / |y_b| below the tolerance, tested without dividing: at a best value of 0 the
  // difference itself is compared.
  bool ConvergedRel(double tolerance) const {
    if (!iterated_) return false;
    const double diff = std::fabs(double(y_[w_]) - double(y_[b_]));
    const double best = std::fabs(double(y_[b_]));
    return best == 0 ? diff < tolerance : diff < tolerance * best;
  }

  // The mean of all N + 1 vertices: the result of the minimisation.
  void Centroid(T* params) const {
    if (!params || n_ < 1) return;
    for (int32_t i = 0; i < n_; ++i) {
      double sum = 0;
      for (int32_t k = 0; k <= n_; ++k) sum += v_[k][i];
      params[i] = static_cast<T>(sum / (n_ + 1));
    }
  }

 private:
  enum class State { Idle, Start, Build, Reflect, Expand, Contract, Shrink };
  static constexpr int32_t kRow = 20;

  void Copy(T* dst, const T* src) const {
    for (int32_t i = 0; i < n_; ++i) dst[i] = src[i];
  }

  // Vertex k is offset from V0 in proportion to the parameters' own values.
  void Build(int32_t k, const T* x) {
    for (int32_t i = 0; i < n_; ++i) v_[k][i] = v_[0][i] + q_ * x[i];
    v_[k][k - 1] = v_[0][k - 1] + p_ * x[k - 1];
  }

  void IterationEnd(bool setFlag) {
    for (int32_t i = 0; i <= n_; ++i) {
      if (y_[i] < y_[b_]) b_ = i;
      if (y_[i] > y_[w_]) w_ = i;
    }
    for (int32_t i = 0; i < n_; ++i) {
      double sum = 0;
      for (int32_t k = 0; k <= n_; ++k)
        if (k != w_) sum += v_[k][i];
      c_[i] = static_cast<T>(sum / n_);
      p_pt_[i] = c_[i] + (c_[i] - v_[w_][i]);
    }
    state_ = State::Reflect;
    if (setFlag) iterated_ = true;
  }

  int32_t n_ = 0;
  T v_[kRow][kRow] = {};
  T y_[kRow] = {};
  T c_[kRow] = {};
  T p_pt_[kRow] = {};
  int32_t b_ = 0, w_ = 0, k_ = 0, r_ = 0;
  T p_ = 0, q_ = 0;
  State state_ = State::Idle;
  bool iterated_ = false;
};
