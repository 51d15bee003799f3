# Read by ctest after each folder's discovered tests: the longest tests (seconds, as measured
# on a full run) start first, so that a cold run, which has no timings of its own yet, does not
# end waiting on one of them started late. A name no longer defined here changes nothing; a
# parameterised test is named with its parameter, as ctest lists it.
foreach(entry IN ITEMS
    "AgentCommands.ASlowRelayHoldsTheLoopNoLongerThanTheRequestsTimeOut=310"
    "ClientUIEndToEnd.ARestartAcceptedInTheClientStopsTheReportsUntilItIsTakenUp=220"
    "ClientUIEndToEnd.QuietModeStartAndEndReachTheOpenRequestWindow=140"
    "AgentPersistentConnection.OpensTakesHeartbeatsAndCommandsAndReconnectsWhenDropped=125"
    "UploadEndToEnd.QuietWindowPausesADownloadAndAnUploadAndBothResumeAfterIt=115"
    "Stops/AgentCustomSiteAction.IsNeverRunAndItsRelevanceIsReportedOnce/Sigterm  # GetParam() = Sigterm=105"
    "Stops/AgentCustomSiteAction.IsNeverRunAndItsRelevanceIsReportedOnce/Kill  # GetParam() = Kill=105"
    "SubnetLists/DirectDownloadAfterRelaySelect.IsCancelledWhenTheSubnetListNoLongerAllowsIt/OtherSubnet  # GetParam() = 10.0.0.0/8=85"
    "SubnetLists/DirectDownloadAfterRelaySelect.IsCancelledWhenTheSubnetListNoLongerAllowsIt/SameSubnet  # GetParam() = 127.0.0.0/8=85"
    "Stops/OperatorSitesEndToEnd.AnOperatorAReplacedMastheadAddsOrDropsGainsOrLosesItsSiteAtOnce/Sigterm  # GetParam() = Sigterm=70"
    "Stops/OperatorSitesEndToEnd.AnOperatorAReplacedMastheadAddsOrDropsGainsOrLosesItsSiteAtOnce/Kill  # GetParam() = Kill=70"
    "AgentHttpsServer.SlowReadersGiveWayToAnHonestPeer=70"
    "Changes/ActionSiteChangeWhileRunning.TheNewVersionWaitsForAnActionItStillHoldsAndStopsOneItDropped/FileUnchanged  # GetParam() = FileUnchanged=65"
    "Changes/ActionSiteChangeWhileRunning.TheNewVersionWaitsForAnActionItStillHoldsAndStopsOneItDropped/FileStillNamesIt  # GetParam() = FileStillNamesIt=65"
    "AgentCustomSites.ASubscriptionIsGatheredAndAnUnsubscriptionRemovesItInTheSameRun=70"
    "IPListAtStartUp.TheListTheAgentStartedWithIsNoChangeAndALaterChangeIs=70"
    "AgentCommands.AddressChangeIsAConnectionEventThatPollsForCommands=65"
    "EvaluationLogEndToEnd.AStopInTheWalkAfterStartUpSavesTheActionSiteResumePoint=65")
  string(FIND "${entry}" "=" at REVERSE)
  string(SUBSTRING "${entry}" 0 ${at} name)
  math(EXPR at "${at} + 1")
  string(SUBSTRING "${entry}" ${at} -1 cost)
  set_tests_properties("${name}" PROPERTIES COST ${cost})
endforeach()
