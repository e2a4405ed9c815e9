/*
 * Designs recursive digital filters and turns their coefficients into integers for fixed-point
 * use. The main path places prototype poles in the s plane, transforms them to the wanted band,
 * maps them to the z plane, multiplies the roots out into polynomials and scales the numerator for
 * unit gain. Resonators skip the s plane and are placed in the z plane directly, while the
 * proportional-integral kind supplies its own s-plane pole and zero. One Design object carries the
 * poles, zeros and overflow flag through these steps, so their order matters. The remaining
 * exports are independent: closed-form first-order sections, high-pass constants, and helpers that
 * pack or quantise coefficient arrays.
 */
#include "usblib/MkFilter.h"

#include <cmath>
#include <complex>
#include <cstdio>
#include <cstring>

namespace {

using cplx = std::complex<double>;
constexpr int kMaxPz = 512;   // poles and zeros each plane can hold
constexpr double kPi = 3.14159265358979323846;

// Bessel prototype poles normalised to -3 dB at 1 rad/s, orders 1..10; order n
// starts at n*n/4: the real pole first for odd n, then one pole of each pair.
const double kBesselPoles[30][2] = {
    {-1.00000000000e+00, 0.00000000000e+00}, {-1.10160133059e+00, 6.36009824757e-01},
    {-1.32267579991e+00, 0.00000000000e+00}, {-1.04740916101e+00, 9.99264436281e-01},
    {-1.37006783055e+00, 4.10249717494e-01}, {-9.95208764350e-01, 1.25710573945e+00},
    {-1.50231627145e+00, 0.00000000000e+00}, {-1.38087732586e+00, 7.17909587627e-01},
    {-9.57676548563e-01, 1.47112432073e+00}, {-1.57149040362e+00, 3.20896374221e-01},
    {-1.38185809760e+00, 9.71471890712e-01}, {-9.30656522947e-01, 1.66186326894e+00},
    {-1.68436817927e+00, 0.00000000000e+00}, {-1.61203876622e+00, 5.89244506931e-01},
    {-1.37890321680e+00, 1.19156677780e+00}, {-9.09867780623e-01, 1.83645135304e+00},
    {-1.75740840040e+00, 2.72867575103e-01}, {-1.63693941813e+00, 8.22795625139e-01},
    {-1.37384121764e+00, 1.38835657588e+00}, {-8.92869718847e-01, 1.99832584364e+00},
    {-1.85660050123e+00, 0.00000000000e+00}, {-1.80717053496e+00, 5.12383730575e-01},
    {-1.65239648458e+00, 1.03138956698e+00}, {-1.36758830979e+00, 1.56773371224e+00},
    {-8.78399276161e-01, 2.14980052431e+00}, {-1.92761969145e+00, 2.41623471082e-01},
    {-1.84219624443e+00, 7.27257597722e-01}, {-1.66181024140e+00, 1.22110021857e+00},
    {-1.36069227838e+00, 1.73350574267e+00}, {-8.65756901707e-01, 2.29260483098e+00},
};

enum class Kind { None, Bessel, Butterworth, Chebyshev, Resonator, PropInt };
enum class Band { None, Lowpass, Highpass, Bandpass, Bandstop, Allpass };

// A kind text matches only when it is exactly two characters long.
bool is2(const char* s, const char* want)
{
    // The tests run left to right and stop at the first mismatch, so a shorter text is never read
    // past its terminator.
    return s && s[0] == want[0] && s[1] == want[1] && s[2] == '\0';
}

// Matching is case-sensitive. Any other text yields None, which mkfilter does not refuse: no poles
// are placed and the result is the single coefficient 1 in both arrays.
Kind decodeKind(const char* s)
{
    if (is2(s, "Be")) return Kind::Bessel;
    if (is2(s, "Bu")) return Kind::Butterworth;
    if (is2(s, "Ch")) return Kind::Chebyshev;
    if (is2(s, "Re")) return Kind::Resonator;
    if (is2(s, "Pi")) return Kind::PropInt;
    return Kind::None;
}

Band decodeBand(const char* s)
{
    if (is2(s, "Lp")) return Band::Lowpass;
    if (is2(s, "Hp")) return Band::Highpass;
    if (is2(s, "Bp")) return Band::Bandpass;
    if (is2(s, "Bs")) return Band::Bandstop;
    if (is2(s, "Ap")) return Band::Allpass;
    return Band::None;
}

// Roots of one transfer function, with np and nz counting the used entries. A complex root needs
// its conjugate in the same list, or the expanded polynomial is not real.
struct Plane {
    cplx poles[kMaxPz];
    cplx zeros[kMaxPz];
    int np = 0;
    int nz = 0;
};

// Frequencies are fractions of the sampling rate: raw as passed in, warped after the tangent
// correction. The ripple and q fields receive the same argument, and the filter kind decides which
// one is read.
struct Design {
    Plane s, z;
    int order = 0;
    double raw1 = 0, raw2 = 0, warped1 = 0, warped2 = 0;
    double ripple = 0, q = 0;
    uint32_t polemask = 0xFFFFFFFFu;
    bool overflow = false;   // more poles or zeros than a plane holds
};

// Keeps only poles in the left half plane, the stable ones. The mask moves on one bit for each
// such candidate, kept or not, so bit k belongs to the k-th left-half pole. It starts with 32 ones
// and shifts in zeros, so a 33rd candidate would be dropped without setting overflow.
void choosePole(Design& d, cplx p)
{
    if (p.real() < 0.0) {
        if (d.polemask & 1u) {
            if (d.s.np < kMaxPz)
                d.s.poles[d.s.np++] = p;
            else
                d.overflow = true;
        }
        d.polemask >>= 1;
    }
}

void computeSPoles(Design& d, Kind kind)
{
    const int n = d.order;
    if (kind == Kind::Bessel) {
        // Order 5 gives 25 / 4 = 6: entry 6 is the real pole, and entries 7 and 8 each stand for a
        // conjugate pair, five poles in all.
        const int p0 = n * n / 4;
        if (n % 2 == 1)
            choosePole(d, cplx(kBesselPoles[p0][0], kBesselPoles[p0][1]));
        for (int i = 0; i < n / 2; ++i) {
            const cplx p(kBesselPoles[p0 + (n % 2) + i][0], kBesselPoles[p0 + (n % 2) + i][1]);
            choosePole(d, p);
            choosePole(d, std::conj(p));
        }
        return;
    }
    // Butterworth and Chebyshev start from points on the unit circle.
    for (int i = 0; i < 2 * n; ++i) {
        // The 2n points are spaced so that none falls on the imaginary axis, leaving exactly n in
        // the left half plane. Order 2 gives 45, 135, 225 and 315 degrees, of which 135 and 225
        // are kept.
        const double theta = (n % 2 == 1) ? i * kPi / n : (i + 0.5) * kPi / n;
        choosePole(d, std::polar(1.0, theta));
    }
    if (kind == Kind::Chebyshev) {
        if (d.ripple >= 0.0)
            std::fprintf(stderr, "mkfilter: Chebyshev ripple is %g dB; must be .lt. 0.0\n", d.ripple);
        // Ripple is a negative dB figure. For -3 dB, rip is about 1.995 and eps about 0.998, so y
        // is about 0.883 divided by the order. Scaling real parts by sinh(y) and imaginary parts
        // by cosh(y) then squeezes the circle of poles into an ellipse.
        const double rip = std::pow(10.0, -d.ripple / 10.0);
        const double eps = std::sqrt(rip - 1.0);
        const double y = std::asinh(1.0 / eps) / n;
        if (y <= 0.0)
            std::fprintf(stderr, "mkfilter: bug: Chebyshev y=%g; must be .gt. 0.0\n", y);
        for (int i = 0; i < d.s.np; ++i)
            d.s.poles[i] = cplx(d.s.poles[i].real() * std::sinh(y), d.s.poles[i].imag() * std::cosh(y));
    }
}

// Square root with the branch the band transformation expects.
cplx csqrtBand(cplx z)
{
    // Half-angle form: the real part is never negative and the imaginary part takes the sign of
    // the input's. For -4, r is 4, a is 0 and b is 4, giving 2i. The tests on a and b keep a
    // slightly negative rounding result out of sqrt.
    const double r = std::abs(z);
    const double a = (r + z.real()) / 2.0;
    const double b = (r - z.real()) / 2.0;
    double re = a > 0.0 ? std::sqrt(a) : 0.0;
    double im = b > 0.0 ? std::sqrt(b) : 0.0;
    if (z.imag() < 0.0)
        im = -im;
    return cplx(re, im);
}

void addZero(Plane& p, cplx z, bool& overflow)
{
    if (p.nz < kMaxPz)
        p.zeros[p.nz++] = z;
    else
        overflow = true;
}

// Moves the prototype, whose edge is at 1 rad/s, to the warped edges, so prewarping must come
// first. Low-pass and high-pass keep the number of poles; band-pass and band-stop double it.
// All-pass and unknown bands leave the prototype as it is.
void transform(Design& d, Band band)
{
    Plane& s = d.s;
    const double w1 = 2.0 * kPi * d.warped1;
    const double w2 = 2.0 * kPi * d.warped2;
    const double w0 = std::sqrt(w1 * w2);
    const double bw = w2 - w1;
    switch (band) {
    case Band::Lowpass:
        s.nz = 0;
        for (int i = 0; i < s.np; ++i)
            s.poles[i] *= w1;
        break;
    case Band::Highpass:
        s.nz = 0;
        for (int i = 0; i < s.np; ++i) {
            // Replacing s by w1/s swaps low and high frequencies; each pole then brings a zero at
            // s = 0, which blocks DC.
            s.poles[i] = w1 / s.poles[i];
            addZero(s, 0.0, d.overflow);
        }
        break;
    case Band::Bandpass:
    case Band::Bandstop: {
        const int before = s.np;
        if (2 * before > kMaxPz) {
            d.overflow = true;
            return;
        }
        // The new pairs are written over the same array from its start, so the prototype poles
        // must be copied before the loop overwrites them.
        cplx old[kMaxPz];
        for (int i = 0; i < before; ++i)
            old[i] = s.poles[i];
        s.nz = 0;
        s.np = 0;
        for (int i = 0; i < before; ++i) {
            const cplx hba = band == Band::Bandpass ? old[i] * (bw / 2.0) : (bw / old[i]) / 2.0;
            // Each prototype pole becomes the two roots of s^2 - 2*hba*s + w0^2. Their product is
            // w0 squared, which centres the band on the geometric mean of the two edges.
            const cplx t = csqrtBand(1.0 - (w0 / hba) * (w0 / hba));
            s.poles[s.np++] = hba * (1.0 + t);
            s.poles[s.np++] = hba * (1.0 - t);
        }
        for (int i = 0; i < before; ++i) {
            if (band == Band::Bandpass) {
                addZero(s, 0.0, d.overflow);
            } else {
                // Zeros on the imaginary axis at the centre give the full notch. Band-pass instead
                // takes one zero at DC per prototype pole, and bilinear supplies the matching ones
                // at the upper end.
                addZero(s, cplx(0.0, w0), d.overflow);
                addZero(s, cplx(0.0, -w0), d.overflow);
            }
        }
        break;
    }
    case Band::Allpass:
    case Band::None:
        break;
    }
}

void bilinear(Design& d)
{
    // Bilinear map for a sampling period of 1: the left half plane lands inside the unit circle,
    // so stable poles stay stable, and s = 0 becomes z = 1.
    auto blt = [](cplx p) { return (2.0 + p) / (2.0 - p); };
    d.z.np = d.s.np;
    d.z.nz = d.s.nz;
    for (int i = 0; i < d.s.np; ++i)
        d.z.poles[i] = blt(d.s.poles[i]);
    for (int i = 0; i < d.s.nz; ++i)
        d.z.zeros[i] = blt(d.s.zeros[i]);
    // Zeros at infinity in the s plane map to z = -1, half the sampling rate. An order 2 band-pass
    // arrives with 4 poles and 2 zeros and gets 2 more here.
    while (d.z.nz < d.z.np)
        d.z.zeros[d.z.nz++] = -1.0;
}

cplx response(const Plane& p, cplx z)
{
    cplx num = 1.0, den = 1.0;
    for (int i = 0; i < p.nz; ++i)
        num *= z - p.zeros[i];
    for (int i = 0; i < p.np; ++i)
        den *= z - p.poles[i];
    return num / den;
}

void resonator(Design& d, Band band)
{
    const double theta = 2.0 * kPi * d.raw1;
    Plane& z = d.z;
    z.np = 2;
    // A q of 0 means no damping: the poles sit on the unit circle itself, and the angle needs no
    // tuning.
    if (d.q == 0.0) {
        z.poles[0] = std::polar(1.0, theta);
        z.poles[1] = std::conj(z.poles[0]);
    } else {
        // Band-pass resonator with zeros at +1 and -1; the pole angle is tuned so
        // that the response at theta is real (zero phase at the centre).
        z.nz = 2;
        z.zeros[0] = 1.0;
        z.zeros[1] = -1.0;
        // Smaller q pulls the poles inward and widens the peak. With alpha1 = 0.1 and q = 10,
        // theta is 0.628 and r is about 0.969.
        const double r = std::exp(-theta / (2.0 * d.q));
        double lo = 0.0, hi = kPi, angle = theta;
        bool converged = false;
        // Bisection on the pole angle between 0 and pi, starting at theta. Fifty halvings shrink
        // the bracket to about 3e-15; if the phase test still fails, the last angle is used after
        // a warning.
        for (int i = 0; i < 50; ++i) {
            z.poles[0] = std::polar(r, angle);
            z.poles[1] = std::conj(z.poles[0]);
            const cplx h = response(z, std::polar(1.0, theta));
            const double phi = h.imag() / h.real();
            if (phi > 0.0)
                hi = angle;
            else
                lo = angle;
            if (std::fabs(phi) < 1e-10) {
                converged = true;
                break;
            }
            angle = 0.5 * (lo + hi);
        }
        if (!converged)
            std::fprintf(stderr, "mkfilter: warning: failed to converge\n");
    }
    // The zeros set during tuning served only the phase test, so the real ones are chosen here.
    // Low-pass, high-pass and unknown bands end with none.
    switch (band) {
    case Band::Bandpass:
        z.nz = 2;
        z.zeros[0] = 1.0;
        z.zeros[1] = -1.0;
        break;
    case Band::Bandstop:
        z.nz = 2;
        z.zeros[0] = std::polar(1.0, theta);
        z.zeros[1] = std::conj(z.zeros[0]);
        break;
    case Band::Allpass:
        z.nz = 2;
        for (int i = 0; i < 2; ++i)
            z.zeros[i] = z.poles[i] / std::norm(z.poles[i]);
        break;
    default:
        z.nz = 0;
        break;
    }
}

// c[0..n] of prod (z - root), c[i] the coefficient of z^i.
void expand(const cplx* roots, int n, cplx* c)
{
    c[0] = 1.0;
    for (int i = 1; i <= n; ++i)
        c[i] = 0.0;
    for (int k = 0; k < n; ++k) {
        // Runs from the top down because c[i] needs c[i - 1] from the previous root. Roots 2 and 3
        // give {-2, 1, 0}, then {6, -5, 1}. The array must hold n + 1 entries.
        for (int i = n; i >= 1; --i)
            c[i] = c[i - 1] - roots[k] * c[i];
        c[0] = -roots[k] * c[0];
    }
    for (int i = 0; i <= n; ++i)
        if (std::fabs(c[i].imag()) > 1e-10)
            std::fprintf(stderr, "mkfilter: coeff of z^%d is not real; poles/zeros are not complex conjugates\n", i);
}

cplx horner(const cplx* c, int n, cplx z)
{
    cplx sum = 0.0;
    for (int i = n; i >= 0; --i)
        sum = sum * z + c[i];
    return sum;
}

// Ties go to even under the default rounding mode: 2.5 becomes 2 and 3.5 becomes 4.
double roundTiesEven(double v) { return std::nearbyint(v); }

int32_t toInt32(double v)
{
    // The test is negated so that NaN, which fails both comparisons, also enters this branch; it
    // comes out as INT32_MIN. Casting an out-of-range double would be undefined.
    if (!(v >= -2147483648.0 && v <= 2147483647.0))
        return v > 0 ? INT32_MAX : INT32_MIN;   // NaN and overflow saturate
    return static_cast<int32_t>(v);
}

// Scales values to the largest magnitude; all-zero input gives all zeros.
template <typename Store>
void normalize(int n, double scale, const double* values, Store store)
{
    double m = 0.0;
    // The sign of the largest value does not matter. With scale 32767, {0.5, -1} becomes {16384,
    // -32767}, since 16383.5 rounds to even.
    for (int i = 0; i < n; ++i)
        m = std::fmax(m, std::fabs(values[i]));
    for (int i = 0; i < n; ++i)
        store(i, m > 0.0 ? roundTiesEven(values[i] / m * scale) : 0.0);
}

} // namespace

extern "C" {

// Returns the number of coefficients written to each array, or 0 with both arrays untouched. Index
// 0 belongs to the newest sample and ycoeffs[0] is 1; the other ycoeffs keep their denominator
// signs, so a recursion subtracts them. The arrays need order + 1 entries, or 2 * order + 1 for
// band-pass and band-stop, and at least 3 for a resonator or 2 for Pi. A first-order Butterworth
// low-pass at alpha1 = 0.25 gives x = {0.5, 0.5} and y = {1, 0} within rounding.
int mkfilter(const char* filterKind, double rippleOrQ, const char* bandKind, int order,
             double alpha1, double alpha2, double* xcoeffs, double* ycoeffs)
{
    // Without the texts or the arrays to write to, no filter is designed.
    if (!filterKind || !bandKind || !xcoeffs || !ycoeffs)
        return 0;
    Design* d = new Design;   // the planes are too large for a thread's stack
    d->order = order;
    d->raw1 = alpha1;
    d->raw2 = alpha2;
    d->ripple = rippleOrQ;
    d->q = rippleOrQ;
    const Kind kind = decodeKind(filterKind);
    const Band band = decodeBand(bandKind);
    // Bands with a single edge take it from alpha1 and ignore alpha2.
    if (band != Band::Bandpass && band != Band::Bandstop)
        d->raw2 = d->raw1;

    // The Bessel table ends at order 10; a longer order has no prototype. The pole
    // mask keeps at most 32 prototype poles, so a longer Butterworth or Chebyshev
    // order would silently come out as another filter.
    if ((kind == Kind::Bessel && (order < 1 || order > 10)) ||
        ((kind == Kind::Butterworth || kind == Kind::Chebyshev) && order > 32)) {
        delete d;
        return 0;
    }
    // Cancels the frequency bending of the bilinear map, so the edge lands exactly where asked.
    // For 0.25 the tangent is 1 and the s-plane edge is 2 rad/s, which maps to (2 + 2i) / (2 - 2i)
    // = i, a quarter of the sampling rate.
    auto prewarp = [d] {
        d->warped1 = std::tan(kPi * d->raw1) / kPi;
        d->warped2 = std::tan(kPi * d->raw2) / kPi;
    };
    if (kind == Kind::Resonator) {
        resonator(*d, band);
    } else {
        if (kind == Kind::PropInt) {
            prewarp();
            // The pole at s = 0 becomes z = 1, a pure integrator; the zero sets the corner above
            // which the proportional part dominates. The order argument is not used.
            d->s.np = 1;
            d->s.poles[0] = 0.0;
            d->s.nz = 1;
            d->s.zeros[0] = -2.0 * kPi * d->warped1;
        } else {
            if (kind != Kind::None)
                computeSPoles(*d, kind);
            prewarp();
            transform(*d, band);
        }
        if (!d->overflow)
            bilinear(*d);
    }
    if (d->overflow || d->z.np > kMaxPz || d->z.nz > kMaxPz) {
        delete d;
        return 0;
    }

    const int np = d->z.np;
    const int nz = d->z.nz;
    // A polynomial with kMaxPz roots has one more coefficient than roots.
    cplx* top = new cplx[kMaxPz + 1];
    cplx* bot = new cplx[kMaxPz + 1];
    expand(d->z.zeros, nz, top);
    expand(d->z.poles, np, bot);
    const cplx dcGain = horner(top, nz, 1.0) / horner(bot, np, 1.0);
    // The angle is that of the mean of the two edges. A resonator places its poles from alpha1
    // alone, so for a band-pass one this is the resonance only when alpha2 equals alpha1.
    const cplx fcGain = horner(top, nz, std::polar(1.0, kPi * (d->raw1 + d->raw2))) /
                        horner(bot, np, std::polar(1.0, kPi * (d->raw1 + d->raw2)));
    const cplx hfGain = horner(top, nz, -1.0) / horner(bot, np, -1.0);

    const int n = nz > np ? nz : np;
    const cplx lead = bot[np];
    for (int i = 0; i <= n; ++i) {
        // The polynomials are stored lowest power first, while the output starts with the highest,
        // hence the reversed index.
        xcoeffs[n - i] = (i <= nz ? top[i] : cplx(0.0)).real() / lead.real();
        ycoeffs[n - i] = (i <= np ? bot[i] : cplx(0.0)).real() / lead.real();
    }

    // Unit gain at the band's reference frequency. All-pass and unknown bands have
    // no reference, and a reference where the response is 0 or infinite (a pole on
    // the unit circle) would wipe the coefficients out: those stay as designed.
    double gain = 0.0;
    switch (band) {
    case Band::Lowpass:
    case Band::Bandstop: gain = std::abs(dcGain); break;
    case Band::Highpass: gain = std::abs(hfGain); break;
    case Band::Bandpass: gain = std::abs(fcGain); break;
    default: break;
    }
    if (gain > 0.0 && std::isfinite(gain))
        for (int i = 0; i <= n; ++i)
            xcoeffs[i] /= gain;

    delete[] top;
    delete[] bot;
    delete d;
    return n + 1;
}

// Gives the same section as mkfilter_OVIK1 in increment form: numerator[0] is 1 + pair[0], and
// both second coefficients are -(1 - pair[1]). The sampling rate and (b + c) * d must not be zero.
int mkfilter_OVIK1_k(int sampleRate, double b, double c, double d, double e, double f, double pair[2])
{
    if (!pair)
        return 0;
    const double k = f / ((b + c) * d);
    const double a = k / sampleRate;
    pair[0] = (e - 1.0) * a;
    pair[1] = a;
    return 2;
}

int mkfilter_OVIK1(int sampleRate, double b, double c, double d, double e, double f,
                   double numerator[2], double denominator[2])
{
    if (!numerator || !denominator)
        return 0;
    // With b = 3, c = 1, d = 0.5, e = 4, f = 2 and a rate of 10, k is 1 and a is 0.1, giving
    // numerator {1.3, -0.9} and denominator {1, -0.9}. The DC gain is 0.4 / 0.1 = 4, which is e
    // for any non-zero a.
    const double k = f / ((b + c) * d);
    const double a = k / sampleRate;
    numerator[0] = 1.0 + (e - 1.0) * a;
    numerator[1] = -(1.0 - a);
    denominator[0] = 1.0;
    denominator[1] = -(1.0 - a);
    return 2;
}

int mkfilter_OVIK2(int sampleRate, double b, double c, double d, double f,
                   double numerator[2], double denominator[2])
{
    // Fixes the DC gain at (b + c) / c instead of taking it from the caller.
    return mkfilter_OVIK1(sampleRate, b, c, d, (b + c) / c, f, numerator, denominator);
}

int mkfilter_OVIK2_k(int sampleRate, double b, double c, double d, double f, double pair[2])
{
    return mkfilter_OVIK1_k(sampleRate, b, c, d, (b + c) / c, f, pair);
}

// The register constants 6.2832 and 3.1416 are what the devices were calibrated with.
double mkfilter_highpass_k(int sampleRate, double frequency) { return frequency * 6.2832 / sampleRate; }
double mkfilter_highpass_coeff(int sampleRate, double frequency) { return 1.0 - mkfilter_highpass_k(sampleRate, frequency); }
// Exact inverse of mkfilter_highpass_k apart from rounding, because 6.2832 is twice 3.1416. 100 Hz
// at 10000 samples per second gives k = 0.062832 and comes back as 100. Changing one constant
// alone would break the round trip.
double mkfilter_highpass_frequency_from_k(int sampleRate, double k) { return sampleRate * k * 0.5 / 3.1416; }
double mkfilter_highpass_frequency_from_coeff(int sampleRate, double coeff)
{
    return mkfilter_highpass_frequency_from_k(sampleRate, 1.0 - coeff);
}

// Places the two sets one after the other, not interleaved, so out needs 2 * n entries.
void mkfilter_coef_in_one_set(int n, const double* first, const double* second, double* out)
{
    if (n <= 0 || !first || !second || !out)
        return;
    for (int i = 0; i < n; ++i) {
        out[i] = first[i];
        out[n + i] = second[i];
    }
}

void mkfilter_scale_coef_in_one_set(int n, double scale, const double* first, const double* second, double* out)
{
    if (!out)
        return;
    // The scale is written even when n is not positive or an input is null; the coefficients then
    // stay unwritten. A full set takes 2 * n + 1 entries.
    out[0] = scale;
    mkfilter_coef_in_one_set(n, first, second, out + 1);
}


// The largest magnitude is found per call, so sets normalised in separate calls lose their size
// relative to each other.
void mkfilter_normalize_coeffs_int(int n, int scale, const double* values, int32_t* out)
{
    if (n <= 0 || !values || !out)
        return;
    normalize(n, scale, values, [out](int i, double v) { out[i] = toInt32(v); });
}

void mkfilter_normalize_coeffs_short(int n, int scale, const double* values, int16_t* out)
{
    if (n <= 0 || !values || !out)
        return;
    // The scale is narrowed to 16 bits first, so 32767 is the largest positive value that
    // survives; 32768 turns into -32768.
    const double s16 = static_cast<int16_t>(scale);
    normalize(n, s16, values, [out](int i, double v) {
        out[i] = static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(toInt32(v))));
    });
}

void mkfilter_normalize_scale_coeffs_int(int n, int scale, const double* values, int32_t* out)
{
    if (n <= 0 || !values || !out)
        return;
    // The leading value is a factor of its own: it is multiplied by the scale, saturating, and
    // kept out of the search for the maximum. With scale 1000, {0.5, 2, -1} becomes {500, 1000,
    // -500}. When n is 1, the call below writes nothing.
    out[0] = toInt32(roundTiesEven(values[0] * scale));
    mkfilter_normalize_coeffs_int(n - 1, scale, values + 1, out + 1);
}

} // extern "C"
