// Many threads at once spawning, writing, reading, enumerating, deleting and
// raising events on one namespace (run under ThreadSanitizer on the host).
#include <atomic>
#include <thread>

#include "cim/guid_text.h"
#include "cim_test_support.h"

namespace tessel::cim::testing {
namespace {

// Each of 8 threads runs 40 rounds. In each round it spawns from one shared class object, puts an
// instance, reads it back through its base class path, enumerates, deletes every fourth instance
// and raises a Test_Tick event.
TEST(ConcurrencyTest, ManyThreadsShareOneNamespace) {
  constexpr int kThreads = 8;
  constexpr int kRounds = 40;
  auto log = std::make_shared<ConsumerLog>();
  auto table = std::make_shared<ClassFactoryTable>();
  // This CLSID must match the one in the __Win32Provider instance below, so the registration
  // resolves to the recording factory.
  const GUID clsid = *parseGuid(w("{1C063EF9-90AD-4377-9400-42D9592D7B77}"));
  table->add(clsid, make<RecordingFactory>(log).get());
  {
    ObjectManager manager(table);
    // compileMof returns an error only on failure.
    ASSERT_FALSE(manager.compileMof(kFixtureMof, "fixture.mof"));
    const auto error = manager.compileMof(R"mof(
class Test_Tick : __ExtrinsicEvent { sint32 Round; };
class Test_Consumer : __EventConsumer { [key] string Name; };
instance of __Win32Provider as $P { Name = "Recorder"; CLSID = "{1C063EF9-90AD-4377-9400-42D9592D7B77}"; };
instance of __EventConsumerProviderRegistration { Provider = $P; ConsumerClassNames = {"Test_Consumer"}; };
instance of Test_Consumer as $C { Name = "ticks"; };
instance of __EventFilter as $F { Name = "ticks"; QueryLanguage = "WQL"; Query = "SELECT * FROM Test_Tick"; };
instance of __FilterToConsumerBinding { Consumer = $C; Filter = $F; };
)mof",
                                          "ticks.mof");
    ASSERT_FALSE(error) << error->text();
    ComPtr<IWbemServices> services = manager.services();
    // One class object shared by every thread, as a provider keeps one.
    ComPtr<IWbemClassObject> leafClass = getObject(services.get(), "Test_Leaf");
    ComPtr<IWbemClassObject> tickClass = getObject(services.get(), "Test_Tick");
    ComPtr<IWbemObjectSink> sink;
    ASSERT_EQ(services->QueryObjectSink(0, sink.put()), S_OK);

    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        for (int round = 0; round < kRounds; ++round) {
          const std::string name = "t" + std::to_string(t) + "-" + std::to_string(round);
          ComPtr<IWbemClassObject> leaf;
          // Failures are counted atomically rather than asserted, because gtest assertions inside
          // worker threads would not stop the test.
          if (leafClass->SpawnInstance(0, leaf.put()) != S_OK) ++failures;
          put(leaf.get(), "Name", Value::fromString(w(name.c_str())));
          put(leaf.get(), "Count", Value::fromI4(round));
          if (services->PutInstance(leaf.get(), 0, nullptr, nullptr) != S_OK) ++failures;
          // The instance is fetched through its ancestor Test_Base, so lookup must also find
          // subclass instances.
          if (!getObject(services.get(), ("Test_Base.Name=\"" + name + "\"").c_str())) ++failures;
          if (enumerate(services.get(), "Test_Base").empty()) ++failures;
          // Rounds 3, 7, …, 39 delete, which is 10 of 40 per thread. That leaves 30 per thread,
          // and 8 × 30 = 240, the count checked below.
          if (round % 4 == 3) {
            const UniqueBstr path = bstr(("Test_Leaf.Name=\"" + name + "\"").c_str());
            if (services->DeleteInstance(path.get(), 0, nullptr, nullptr) != S_OK) ++failures;
          }
          ComPtr<IWbemClassObject> tick;
          tickClass->SpawnInstance(0, tick.put());
          put(tick.get(), "Round", Value::fromI4(round));
          IWbemClassObject* events[] = {tick.get()};
          if (sink->Indicate(1, events) != S_OK) ++failures;
        }
      });
    }
    for (std::thread& thread : threads) thread.join();
    // Event delivery is waited for before counting, so every Indicate has reached the consumer.
    manager.waitForEvents();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(enumerate(services.get(), "Test_Leaf").size(),
              static_cast<std::size_t>(kThreads * kRounds * 3 / 4));
  }
  // Each of the 320 Indicate calls gives one delivery to the single bound consumer.
  EXPECT_EQ(log->deliveries.size(), static_cast<std::size_t>(kThreads * kRounds));
  // The log holds the namespace given to the provider, so it is released here.
  log->services.reset();
}

}  // namespace
}  // namespace tessel::cim::testing
