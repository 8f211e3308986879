// The recovery rules on their own, with a clock the test drives.

#include "window_shell/page_recovery.h"

#include <gtest/gtest.h>

namespace vq::window_shell {
namespace {

using namespace std::chrono_literals;
using namespace recovery;
using Clock = PageRecovery::Clock;

// The address the rules are created with. kInbox stands for a page reached later, so a
// Load{kInbox} proves that the rules followed the window instead of returning to the start.
constexpr const char kApp[] = "http://localhost:3000/";
constexpr const char kInbox[] = "http://localhost:3000/inbox";

// The default text is shared by the failures fed in and the pages expected back, which lets the
// tests compare whole steps.
LoadFailure failure(LoadError error, std::string message = "engine text") {
  return LoadFailure{error, 0, std::move(message)};
}

// The page expected after a network failure. The process end plays no part in it and stays at
// kCrashed, whatever really happened to the process.
BuiltinPage unreachable(std::string url, std::chrono::milliseconds retry,
                        LoadError error = LoadError::kConnectionRefused) {
  return BuiltinPage{BuiltinPage::Kind::kUnreachable, std::move(url), failure(error),
                     WebProcessEnd::kCrashed, retry};
}

// The counterpart for an ended process: the reason varies, and the load failure stays empty.
BuiltinPage stopped(std::string url, std::chrono::milliseconds retry,
                    WebProcessEnd end = WebProcessEnd::kCrashed) {
  return BuiltinPage{BuiltinPage::Kind::kPageStopped, std::move(url), LoadFailure{}, end, retry};
}

TEST(Backoff, DoublesFromTheFirstPauseUpToTheBound) {
  const Backoff backoff{1s, 30s};
  // The pause is the first one doubled once per attempt: attempt 4 gives 16s, attempt 5 would give
  // 32s and is cut to 30s. Attempt 1000 shows that the doubling does not overflow on a server that
  // stays down for long.
  const std::pair<unsigned, std::chrono::milliseconds> cases[] = {
      {0, 1s}, {1, 2s}, {2, 4s}, {3, 8s}, {4, 16s}, {5, 30s}, {6, 30s}, {1000, 30s}};
  for (const auto& [attempt, pause] : cases) {
    EXPECT_EQ(backoff.delay(attempt), pause) << "attempt " << attempt;
  }
}

TEST(LoadFailures, OnlyUnreachableNetworksAndServersAreNetworkFailures) {
  // A network failure leads to the unreachable page and its retries. A certificate is not one,
  // though it has a page of its own: trying again by itself would not make it trusted.
  const std::pair<LoadError, bool> cases[] = {
      {LoadError::kHostNotFound, true},    {LoadError::kConnectionRefused, true},
      {LoadError::kConnectionReset, true}, {LoadError::kTimedOut, true},
      {LoadError::kNoRoute, true},         {LoadError::kCertificate, false},
      {LoadError::kCancelled, false},      {LoadError::kOther, false},
  };
  for (const auto& [error, network] : cases) {
    EXPECT_EQ(is_network_failure(error), network) << static_cast<int>(error);
  }
}

// ------------------------------------------------------- the page's process

TEST(PageRecoveryProcess, TheFirstEndReloadsThePageThatWasShownAtOnce) {
  PageRecovery rules(kApp);
  const auto t0 = Clock::now();
  EXPECT_TRUE(rules.page_committed(kInbox, t0).empty());
  // The unresponsive timer is stopped first, since the process it was watching is gone. One end
  // alone is answered with a plain reload, without any page of our own.
  const auto steps = rules.web_process_ended(WebProcessEnd::kCrashed, t0 + 1h);
  EXPECT_EQ(steps, (RecoverySteps{StopTimer{RecoveryTimer::kUnresponsive}, Load{kInbox}}));
  EXPECT_FALSE(rules.builtin_page());
}

TEST(PageRecoveryProcess, TheAddressShownAtTheEndWinsOverTheLastCommittedOne) {
  PageRecovery rules(kApp);
  const auto t0 = Clock::now();
  (void)rules.page_committed(kApp, t0);
  // A page that moved on by history.pushState.
  const auto steps = rules.web_process_ended(WebProcessEnd::kCrashed, t0, kInbox);
  EXPECT_EQ(steps.back(), RecoveryStep(Load{kInbox}));
  // Our own page is never the one to go back to.
  PageRecovery again(kApp);
  // Nothing was committed in this case, so with the built-in address ruled out the only one left
  // is that from the constructor.
  EXPECT_EQ(
      again.web_process_ended(WebProcessEnd::kCrashed, t0, std::string(kBuiltinPageUrl)).back(),
      RecoveryStep(Load{kApp}));
}

TEST(PageRecoveryProcess, EndingAgainWithinAMinuteShowsTheStoppedPageWithGrowingPauses) {
  PageRecovery rules(kApp);
  auto t = Clock::now();
  (void)rules.page_committed(kApp, t);
  ASSERT_EQ(rules.web_process_ended(WebProcessEnd::kCrashed, t).back(), RecoveryStep(Load{kApp}));
  // Each reload ends again soon: never a reload at once, each pause longer.
  const std::chrono::milliseconds pauses[] = {5s, 10s, 20s, 40s, 80s, 160s, 5min, 5min};
  for (const auto pause : pauses) {
    t += 20s;
    (void)rules.page_committed(kApp, t);
    const auto steps = rules.web_process_ended(WebProcessEnd::kCrashed, t + 1s);
    EXPECT_EQ(steps, (RecoverySteps{StopTimer{RecoveryTimer::kUnresponsive},
                                    ShowPage{stopped(kApp, pause)},
                                    StartTimer{RecoveryTimer::kRetry, pause}}))
        << pause.count();
    ASSERT_TRUE(rules.builtin_page());
    t += pause;
    // The retry is only a load; the count stays, so that the next quick end gets the longer pause.
    EXPECT_EQ(rules.timer_fired(RecoveryTimer::kRetry, t), (RecoverySteps{Load{kApp}}));
  }
}

TEST(PageRecoveryProcess, AnEndBeforeTheReloadedPageArrivesCountsToo) {
  PageRecovery rules(kApp);
  auto t = Clock::now();
  (void)rules.web_process_ended(WebProcessEnd::kCrashed, t);
  (void)rules.web_process_ended(WebProcessEnd::kCrashed, t + 1s);
  // The second end at 1s started the 5s pause, so the timer is due at 6s.
  t += 6s;
  ASSERT_EQ(rules.timer_fired(RecoveryTimer::kRetry, t), (RecoverySteps{Load{kApp}}));
  // The reload's process ends before anything commits.
  const auto steps = rules.web_process_ended(WebProcessEnd::kCrashed, t + 1s);
  // The stopped page is the middle step, between stopping the unresponsive timer and starting the
  // retry. Its 10s pause shows that the end was counted although no page had been committed since
  // the reload.
  EXPECT_EQ(steps[1], RecoveryStep(ShowPage{stopped(kApp, 10s)}));
}

TEST(PageRecoveryProcess, APageThatLivesLongerThanAMinuteStartsTheCountAfresh) {
  PageRecovery rules(kApp);
  auto t = Clock::now();
  (void)rules.web_process_ended(WebProcessEnd::kCrashed, t);
  (void)rules.web_process_ended(WebProcessEnd::kCrashed, t + 10s);  // stopped page, 5 s
  (void)rules.timer_fired(RecoveryTimer::kRetry, t + 15s);
  (void)rules.page_committed(kApp, t + 16s);
  // More than a minute after that reload: back at once, and the next quick
  // end starts again from the first pause.
  EXPECT_EQ(rules.web_process_ended(WebProcessEnd::kCrashed, t + 76s).back(),
            RecoveryStep(Load{kApp}));
  EXPECT_EQ(rules.web_process_ended(WebProcessEnd::kCrashed, t + 80s)[1],
            RecoveryStep(ShowPage{stopped(kApp, 5s)}));
}

TEST(PageRecoveryProcess, TheStoppedPagesReloadLinkCountsAsAReload) {
  PageRecovery rules(kApp);
  auto t = Clock::now();
  (void)rules.web_process_ended(WebProcessEnd::kCrashed, t);
  (void)rules.web_process_ended(WebProcessEnd::kCrashed, t + 1s);
  // The user follows Reload long before the pause is over.
  EXPECT_EQ(rules.page_committed(kApp, t + 2min),
            (RecoverySteps{StopTimer{RecoveryTimer::kRetry}}));
  EXPECT_FALSE(rules.builtin_page());
  // The last end lies almost two minutes back, but the reload by the link only 5s, so this is the
  // second repeat and gets 10s.
  EXPECT_EQ(rules.web_process_ended(WebProcessEnd::kCrashed, t + 2min + 5s)[1],
            RecoveryStep(ShowPage{stopped(kApp, 10s)}));
}

TEST(PageRecoveryProcess, AnEndTheProgramAskedForReloadsAtOnceAndIsNotCounted) {
  PageRecovery rules(kApp);
  auto t = Clock::now();
  for (int i = 0; i < 5; ++i) {
    t += 1s;
    // Five ends within five seconds would bring up the stopped page if they were crashes.
    EXPECT_EQ(rules.web_process_ended(WebProcessEnd::kRequested, t).back(),
              RecoveryStep(Load{kApp}));
  }
  // The first real crash still gets its immediate reload, which proves that the five before it
  // left no count behind.
  EXPECT_EQ(rules.web_process_ended(WebProcessEnd::kCrashed, t).back(), RecoveryStep(Load{kApp}));
}

TEST(PageRecoveryProcess, TheProcessOfABuiltInPageEndingShowsThatPageAgain) {
  PageRecovery rules(kApp);
  const auto t = Clock::now();
  (void)rules.load_failed(kApp, failure(LoadError::kConnectionRefused));
  // What failed is the server and not the page, so the unreachable page returns instead of the
  // stopped one. The pause is again 1s: the end of the process is not taken for another failed
  // attempt.
  const auto steps = rules.web_process_ended(WebProcessEnd::kOutOfMemory, t);
  EXPECT_EQ(steps,
            (RecoverySteps{StopTimer{RecoveryTimer::kUnresponsive}, ShowPage{unreachable(kApp, 1s)},
                           StartTimer{RecoveryTimer::kRetry, 1s}}));
}

// ---------------------------------------------------------------- network

TEST(PageRecoveryNetwork, AFailedLoadShowsTheUnreachablePageAndRetriesWithGrowingPauses) {
  PageRecovery rules(kApp);
  const auto t = Clock::now();
  const std::chrono::milliseconds pauses[] = {1s, 2s, 4s, 8s, 16s, 30s, 30s};
  for (const auto pause : pauses) {
    // The result is optional: a value means the rules take the failure over, an empty one leaves
    // it to the engine. It is therefore asserted before it is read.
    auto steps = rules.load_failed(kApp, failure(LoadError::kConnectionRefused));
    ASSERT_TRUE(steps);
    EXPECT_EQ(*steps, (RecoverySteps{ShowPage{unreachable(kApp, pause)},
                                     StartTimer{RecoveryTimer::kRetry, pause}}))
        << pause.count();
    // Our own page arriving changes nothing.
    EXPECT_TRUE(rules.page_committed(std::string(kBuiltinPageUrl), t).empty());
    EXPECT_EQ(rules.timer_fired(RecoveryTimer::kRetry, t), (RecoverySteps{Load{kApp}}));
  }
  // The application answers: the page goes, and the count starts afresh.
  EXPECT_EQ(rules.page_committed(kApp, t), (RecoverySteps{StopTimer{RecoveryTimer::kRetry}}));
  EXPECT_FALSE(rules.builtin_page());
  // Seven failures came before, so a pause of 1s can only come from the reset by the commit above.
  EXPECT_EQ(rules.load_failed(kInbox, failure(LoadError::kTimedOut))->back(),
            RecoveryStep(StartTimer{RecoveryTimer::kRetry, 1s}));
  // The address to retry is now the one that failed last, not the one that last loaded.
  EXPECT_EQ(rules.target(), kInbox);
}

TEST(PageRecoveryNetwork, TheNetworkComingBackRetriesAtOnceButOnlyOnce) {
  PageRecovery rules(kApp);
  (void)rules.load_failed(kApp, failure(LoadError::kHostNotFound));
  EXPECT_TRUE(rules.network_changed(false).empty());
  // The pending retry is stopped before the load, so that the timer does not start a second one on
  // top of it.
  EXPECT_EQ(rules.network_changed(true),
            (RecoverySteps{StopTimer{RecoveryTimer::kRetry}, Load{kApp}}));
  // Networks report in bursts: one retry under way is enough.
  EXPECT_TRUE(rules.network_changed(true).empty());
  // A new failure ends the attempt under way, and from then on the next network report may trigger
  // a load again.
  ASSERT_TRUE(rules.load_failed(kApp, failure(LoadError::kHostNotFound)));
  EXPECT_EQ(rules.network_changed(true).back(), RecoveryStep(Load{kApp}));
}

TEST(PageRecoveryNetwork, NothingIsRetriedWhileAPageIsShown) {
  PageRecovery rules(kApp);
  (void)rules.page_committed(kApp, Clock::now());
  EXPECT_TRUE(rules.network_changed(true).empty());
  // A retry that fires with no built-in page up is ignored; otherwise it would reload a page in
  // use.
  EXPECT_TRUE(rules.timer_fired(RecoveryTimer::kRetry, Clock::now()).empty());
}

TEST(PageRecoveryNetwork, OtherFailuresAreLeftToTheEngine) {
  PageRecovery rules(kApp);
  // The rules also remember nothing of such a failure: no page is set, so no later event retries
  // it.
  EXPECT_FALSE(rules.load_failed(kApp, failure(LoadError::kCancelled)));
  EXPECT_FALSE(rules.load_failed(kApp, failure(LoadError::kOther)));
  EXPECT_FALSE(rules.builtin_page());
}

TEST(PageRecoveryNetwork, ARefusedCertificateIsShownWithoutRetriesOrAWayThrough) {
  PageRecovery rules(kApp);
  LoadFailure refused{LoadError::kCertificate, kCertificateUnknownIssuer, ""};
  auto steps = rules.load_failed("https://localhost:8443/", refused);
  ASSERT_TRUE(steps);
  const BuiltinPage page{BuiltinPage::Kind::kCertificate, "https://localhost:8443/", refused,
                         WebProcessEnd::kCrashed, std::nullopt};
  // No pause and no timer. The stop is for a retry still pending from an earlier unreachable page,
  // which would otherwise replace this one.
  EXPECT_EQ(*steps, (RecoverySteps{ShowPage{page}, StopTimer{RecoveryTimer::kRetry}}));
  // Neither a returning network nor a stray timer loads the address again; that is left to the
  // link on the page.
  EXPECT_TRUE(rules.network_changed(true).empty());
  EXPECT_TRUE(rules.timer_fired(RecoveryTimer::kRetry, Clock::now()).empty());
}

// ------------------------------------------------------------ responsiveness

TEST(PageRecoveryResponsiveness, TheReloadIsOfferedAfterTheGraceAndWithdrawnWhenThePageRecovers) {
  PageRecovery rules(kApp);
  const auto t = Clock::now();
  EXPECT_EQ(rules.responsiveness_changed(false),
            (RecoverySteps{StartTimer{RecoveryTimer::kUnresponsive, 5s}}));
  // A repeated report does not start the timer anew, or a steady stream of them would put the
  // offer off forever.
  EXPECT_TRUE(rules.responsiveness_changed(false).empty());
  EXPECT_EQ(rules.timer_fired(RecoveryTimer::kUnresponsive, t),
            (RecoverySteps{OfferReload{unresponsive_offer()}}));
  // The page's work ends by itself: nothing was ended.
  EXPECT_EQ(rules.responsiveness_changed(true),
            (RecoverySteps{StopTimer{RecoveryTimer::kUnresponsive}, WithdrawOffer{}}));
}

TEST(PageRecoveryResponsiveness, APageBackWithinTheGraceIsNeverOfferedAReload) {
  PageRecovery rules(kApp);
  (void)rules.responsiveness_changed(false);
  // No offer was made yet, so there is none to withdraw and only the timer is stopped.
  EXPECT_EQ(rules.responsiveness_changed(true),
            (RecoverySteps{StopTimer{RecoveryTimer::kUnresponsive}}));
  // A timer that fires after the page has recovered must not bring up the offer.
  EXPECT_TRUE(rules.timer_fired(RecoveryTimer::kUnresponsive, Clock::now()).empty());
}

TEST(PageRecoveryResponsiveness, TakingTheOfferEndsTheProcessAndReloadsWithoutCountingAnEnd) {
  PageRecovery rules(kApp);
  const auto t = Clock::now();
  (void)rules.page_committed(kInbox, t);
  (void)rules.web_process_ended(WebProcessEnd::kCrashed, t);  // an earlier crash, just now
  (void)rules.responsiveness_changed(false);
  (void)rules.timer_fired(RecoveryTimer::kUnresponsive, t);
  // No load is among these steps: it follows from web_process_ended once the process is really
  // gone.
  EXPECT_EQ(rules.reload_requested(), (RecoverySteps{WithdrawOffer{}, EndWebProcess{}}));
  // Only 10s after the crash, a counted end would show the stopped page. That the page is loaded
  // at once shows that the requested end is left out of the count.
  EXPECT_EQ(rules.web_process_ended(WebProcessEnd::kRequested, t + 10s),
            (RecoverySteps{StopTimer{RecoveryTimer::kUnresponsive}, Load{kInbox}}));
  // A page that responds again by the time the offer is taken is reloaded
  // the ordinary way.
  (void)rules.responsiveness_changed(false);
  (void)rules.timer_fired(RecoveryTimer::kUnresponsive, t);
  (void)rules.responsiveness_changed(true);
  // The recovery has already withdrawn the offer, and a responding process need not be ended, so a
  // single load remains.
  EXPECT_EQ(rules.reload_requested(), (RecoverySteps{Load{kInbox}}));
}

}  // namespace
}  // namespace vq::window_shell
