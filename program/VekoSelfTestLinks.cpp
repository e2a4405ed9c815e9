/*
 * Plugs the analysis layer's chirp routines into the self-test's table of function pointers.
 */
#include "program/VekoSelfTestLinks.h"

#include "amplifier/drivers/VekoSelfTest.h"
#include "analysis/Chirp.h"

namespace VekoSelfTestLinks {

void Install() {
  legacy::Chirp::InitModule();
  // Bound by reference, so the assignments fill the self-test's own table, not a copy.
  VekoSelfTest::ChirpLinks& l = VekoSelfTest::chirpLinks();
  l.makeTemplate = &legacy::Chirp::MakeChirpTemplate;
  l.acquireAverage = &legacy::Chirp::AcquireAverage;
  l.analyseResponse = &legacy::Chirp::AnalyseResponse;
  l.find3dBFrequency = &legacy::Chirp::Find3dBFrequency;
}

}  // namespace VekoSelfTestLinks
