// The built-in system classes.
#include "cim/internal/system_schema.h"

namespace tessel::cim {

namespace {

// Every class appears after its superclass, and each class a ref property names (__EventConsumer,
// __EventFilter, __Provider) appears before the class that refers to it, so the text can be read
// top to bottom. __InstanceOperationEvent gives the creation, deletion and modification events
// their TargetInstance, and __InstanceModificationEvent adds PreviousInstance, the two objects the
// services' PutInstance and DeleteInstance fill in. A binding is keyed by both its Consumer and
// Filter references, and every provider registration by its Provider reference.
constexpr std::string_view kSystemSchema = R"mof(
// System classes of every namespace.  Property names and types are those of
// WMI's classes; members WMI has that nothing here uses are left out.

[abstract] class __SystemClass
{
};

[abstract] class __IndicationRelated : __SystemClass
{
};

[abstract] class __Event : __IndicationRelated
{
  uint8 SECURITY_DESCRIPTOR[];
  uint64 TIME_CREATED;
};

[abstract] class __ExtrinsicEvent : __Event
{
};

class __InstanceOperationEvent : __Event
{
  object TargetInstance;
};

class __InstanceCreationEvent : __InstanceOperationEvent
{
};

class __InstanceDeletionEvent : __InstanceOperationEvent
{
};

class __InstanceModificationEvent : __InstanceOperationEvent
{
  object PreviousInstance;
};

[abstract] class __EventConsumer : __IndicationRelated
{
  uint8 CreatorSID[];
  string MachineName;
  uint32 MaximumQueueSize;
};

class __EventFilter : __IndicationRelated
{
  uint8 CreatorSID[];
  string EventAccess;
  string EventNamespace;
  [key] string Name;
  string Query;
  string QueryLanguage;
};

class __FilterToConsumerBinding : __IndicationRelated
{
  [key] __EventConsumer ref Consumer;
  uint8 CreatorSID[];
  boolean DeliverSynchronously = FALSE;
  uint32 DeliveryQoS;
  [key] __EventFilter ref Filter;
  boolean MaintainSecurityContext = FALSE;
  boolean SlowDownProviders = FALSE;
};

[abstract] class __Provider : __SystemClass
{
  [key] string Name;
};

class __Win32Provider : __Provider
{
  string ClientLoadableCLSID;
  string CLSID;
  sint32 Concurrency;
  string DefaultMachineName;
  boolean Enabled = TRUE;
  string HostingModel;
  sint32 ImpersonationLevel = 0;
  sint32 InitializationReentrancy = 0;
  boolean InitializeAsAdminFirst;
  datetime InitializationTimeoutInterval;
  boolean PerLocaleInitialization = FALSE;
  boolean PerUserInitialization = FALSE;
  boolean Pure = TRUE;
  string SecurityDescriptor;
  boolean SupportsExplicitShutdown;
  boolean SupportsExtendedStatus;
  boolean SupportsQuotas;
  boolean SupportsSendStatus;
  boolean SupportsShutdown;
  boolean SupportsThrottling;
  datetime UnloadTimeout;
  string Version;
};

[abstract] class __ProviderRegistration : __SystemClass
{
  [key] __Provider ref Provider;
};

[abstract] class __ObjectProviderRegistration : __ProviderRegistration
{
  sint32 InteractionType = 0;
  string QuerySupportLevels[];
  boolean SupportsBatching;
  boolean SupportsDelete = FALSE;
  boolean SupportsEnumeration = FALSE;
  boolean SupportsGet = FALSE;
  boolean SupportsPut = FALSE;
  boolean SupportsTransactions;
};

class __InstanceProviderRegistration : __ObjectProviderRegistration
{
};

class __MethodProviderRegistration : __ProviderRegistration
{
};

class __EventProviderRegistration : __ProviderRegistration
{
  string EventQueryList[];
};

class __EventConsumerProviderRegistration : __ProviderRegistration
{
  string ConsumerClassNames[];
};
)mof";

}  // namespace

// Returns a view of constant static text that stays valid for the whole program; nothing is parsed
// or copied here.
std::string_view systemSchemaMof() noexcept {
  return kSystemSchema;
}

}  // namespace tessel::cim
