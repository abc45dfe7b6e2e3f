#pragma once
// A plain single-precision complex number. std::complex<float> multiplication goes through a NaN-checking
// library call unless the build relaxes IEEE rules, which it must not; these operations are the textbook ones.
namespace voxantra::stretch {

struct Cplx {
  float re = 0.0f;
  float im = 0.0f;
};

inline Cplx operator+(Cplx a, Cplx b) { return {a.re + b.re, a.im + b.im}; }
inline Cplx operator-(Cplx a, Cplx b) { return {a.re - b.re, a.im - b.im}; }
inline Cplx operator*(Cplx a, Cplx b) { return {a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re}; }
inline Cplx operator*(Cplx a, float s) { return {a.re * s, a.im * s}; }
inline Cplx& operator+=(Cplx& a, Cplx b) {
  a.re += b.re;
  a.im += b.im;
  return a;
}
inline Cplx conj(Cplx a) { return {a.re, -a.im}; }
inline float norm(Cplx a) { return a.re * a.re + a.im * a.im; }
// a * conj(b)
inline Cplx mul_conj(Cplx a, Cplx b) { return {a.re * b.re + a.im * b.im, a.im * b.re - a.re * b.im}; }

}  // namespace voxantra::stretch
