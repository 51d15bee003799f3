# Read by ctest after each folder's discovered tests: the longest tests (seconds, the longest of
# the three suites as measured on a full CI run, the suites side by side) start first, so that a
# cold run, which has no timings of its own yet, does not end waiting on one of them started late.
# A name no longer defined here changes nothing; a parameterised test is named with its
# parameter, as ctest lists it.

# A table whose rows are generated (their names change with the table) is given its cost by a
# pattern over the names of the folder's discovered tests (tvk_add_tests lists them in
# tvk_discovered_tests); a name of the list below keeps its own cost.
# The stored damage table's lives take 75-350 s each at -j 8.
foreach(entry IN ITEMS
    "^Rows/StoredDamageTable\\.EachCaseIsToldOnceAndTheAgentGoesOnAsTheSameComputer/=200")
  string(FIND "${entry}" "=" at REVERSE)
  string(SUBSTRING "${entry}" 0 ${at} pattern)
  math(EXPR at "${at} + 1")
  string(SUBSTRING "${entry}" ${at} -1 cost)
  foreach(test IN LISTS tvk_discovered_tests)
    if(test MATCHES "${pattern}")
      # Each life runs an agent, its relay and their keys' making at once: counted as two of the
      # suite's slots, so that the lives started first do not fill the machine by themselves.
      set_tests_properties("${test}" PROPERTIES COST ${cost} PROCESSORS 2)
    endif()
  endforeach()
endforeach()

foreach(entry IN ITEMS
    "AgentEvaluationPacing.ATakenActionRunsAtTheFastPaceAndTurnsTheWalkToTheActions=358"
    "AgentCommands.ASlowRelayHoldsTheLoopNoLongerThanTheRequestsTimeOut=327"
    "ThrottleSimulation.SettlesNearTheRequestedRate=261"
    "ClientUIEndToEnd.ARestartAcceptedInTheClientStopsTheReportsUntilItIsTakenUp=241"
    "Stops/DownloadGrowth.EndedActionsThatLeftTheContentLeaveNoFilesAndTheCacheKeepsItsLimit/Sigterm  # GetParam() = Sigterm=206"
    "Stops/DownloadGrowth.EndedActionsThatLeftTheContentLeaveNoFilesAndTheCacheKeepsItsLimit/Kill  # GetParam() = Kill=203"
    "ClientUIEndToEnd.QuietModeStartAndEndReachTheOpenRequestWindow=190"
    "Stops/ActionAnalysisBudget.APassOverManyActionsYieldsBetweenThemAndARestartFinishesIt/Kill  # GetParam() = Kill=175"
    "Stops/ActionAnalysisBudget.APassOverManyActionsYieldsBetweenThemAndARestartFinishesIt/Sigterm  # GetParam() = Sigterm=175"
    "PeerSharingEndToEnd.TheDownloaderAnnouncesItsDownloadAgainWhileItLasts=150"
    "ClientUIEndToEnd.AWaitingOfferIsPostedOnceAndPassedOverUntilAnswered=149"
    "AgentPersistentConnection.OpensTakesHeartbeatsAndCommandsAndReconnectsWhenDropped=144"
    "UploadEndToEnd.QuietWindowPausesADownloadAndAnUploadAndBothResumeAfterIt=134"
    "EvaluationLogEndToEnd.AStopInTheWalkAfterStartUpSavesTheActionSiteResumePoint=130"
    "Stops/AgentCustomSiteAction.IsNeverRunAndItsRelevanceIsReportedOnce/Sigterm  # GetParam() = Sigterm=129"
    "Stops/AgentCustomSiteAction.IsNeverRunAndItsRelevanceIsReportedOnce/Kill  # GetParam() = Kill=128"
    "InstalledServiceEndToEnd.AStrangersOwnFileUnderTheLocksPathIsNotTakenForTheLock=114"
    "PropertyPassBudget.ACarryOverUnderASmallShareYieldsBetweenItsPieces=104"
    "ClientUIEndToEnd.AnAcceptedOfferPastItsLimitIsNotOfferedOrRunAgain=102"
    "InstalledServiceEndToEnd.ALockFileRemovedWhileTheAgentRunsIsLockedAgainAndLetsNoSecondAgentIn=100"
    "ServiceInstall.UninstallRefusesAListAnotherUserCouldWriteAndRunsOnlyItsOwnInitScript=93"
    "IPListAtStartUp.TheListTheAgentStartedWithIsNoChangeAndALaterChangeIs=91"
    "SubnetLists/DirectDownloadAfterRelaySelect.IsCancelledWhenTheSubnetListNoLongerAllowsIt/SameSubnet  # GetParam() = 127.0.0.0/8=91"
    "InstalledServiceEndToEnd.TheAgentIsFoundWhileOtherLocksComeAndGo=89"
    "PeerSharingEndToEnd.WhenThePeerVanishesMidTransferTheOtherFallsBackToTheRelay=89"
    "AgentCustomSites.ASubscriptionIsGatheredAndAnUnsubscriptionRemovesItInTheSameRun=88"
    "SizeLimitEndToEnd.AnActionOverTheLimitWaitsQuietlyUntilTheLimitChanges=88"
    "Stops/OperatorSitesEndToEnd.AnOperatorAReplacedMastheadAddsOrDropsGainsOrLosesItsSiteAtOnce/Sigterm  # GetParam() = Sigterm=88"
    "Stops/OperatorSitesEndToEnd.AnOperatorAReplacedMastheadAddsOrDropsGainsOrLosesItsSiteAtOnce/Kill  # GetParam() = Kill=87"
    "AgentHttpsServer.SlowReadersGiveWayToAnHonestPeer=86"
    "DownloadAreaEndToEnd.AGroupsSettingRemovesItsMembersPreCachedFilesFromTheArea=86"
    "SubnetLists/DirectDownloadAfterRelaySelect.IsCancelledWhenTheSubnetListNoLongerAllowsIt/OtherSubnet  # GetParam() = 10.0.0.0/8=86"
    "PowerSaveQueryEndToEnd.AQueryEndsTheDozeAtTheMinutesEnd=85"
    "Stops/PropertyPassBudget.AStopDuringALongCopyEndsThePassAtOnce/Sigterm  # GetParam() = Sigterm=85"
    "Answers/RelayStillFetching.TheActionIsAskedAgainAndRunsOnceWithTheRelaysFile/NotAvailableOnce  # GetParam() = NotAvailableOnce=84"
    "Cases/ResultFileFaults.APostTheRelayTookIsDoneAndTheAgentGoesOnAtItsPace/ImmutableCompletedQidKill  # GetParam() = ImmutableCompletedQidKill=84"
    "Cases/ResultFileFaults.APostTheRelayTookIsDoneAndTheAgentGoesOnAtItsPace/ImmutableCompletedQidSigterm  # GetParam() = ImmutableCompletedQidSigterm=84"
    "Cases/StoredDamage.IsSetAsideWithOneLineAndTheAgentRunsItsActions/FileForTheDownloadCache  # GetParam() = FileForTheDownloadCache=84"
    "Cases/StoredDamage.IsSetAsideWithOneLineAndTheAgentRunsItsActions/ReadOnlyCacheWithAFileForItsDownloads  # GetParam() = ReadOnlyCacheWithAFileForItsDownloads=84"
    "Cases/StoredDamage.IsSetAsideWithOneLineAndTheAgentRunsItsActions/ZeroLengthSiteDatabase  # GetParam() = ZeroLengthSiteDatabase=84"
    "ClientUIEndToEnd.CancelOfACancellableActionEndsTheRequestAndTheActionDoesNotRun=84"
    "Answers/RelayStillFetching.TheActionIsAskedAgainAndRunsOnceWithTheRelaysFile/InProcessOnce  # GetParam() = InProcessOnce=83"
    "Cases/ResultFileFaults.APostTheRelayTookIsDoneAndTheAgentGoesOnAtItsPace/FolderAtNextQidSigterm  # GetParam() = FolderAtNextQidSigterm=83"
    "Cases/ResultFileFaults.APostTheRelayTookIsDoneAndTheAgentGoesOnAtItsPace/LinkAtNextQtpSigterm  # GetParam() = LinkAtNextQtpSigterm=83"
    "Cases/StoredDamage.IsSetAsideWithOneLineAndTheAgentRunsItsActions/FileForTheUploadFolder  # GetParam() = FileForTheUploadFolder=83"
    "Cases/StoredDamage.IsSetAsideWithOneLineAndTheAgentRunsItsActions/PinnedFileForThePeerCache  # GetParam() = PinnedFileForThePeerCache=83"
    "CurrentFactsEndToEnd.ANewDayMakesTheActionThatWaitsForItRunWithinAPass=83"
    "AgentCommands.AddressChangeIsAConnectionEventThatPollsForCommands=82"
    "Answers/RelayStillFetching.TheActionIsAskedAgainAndRunsOnceWithTheRelaysFile/ActiveDownloadsNoSpaceOnce  # GetParam() = ActiveDownloadsNoSpaceOnce=82"
    "Cases/ResultFileFaults.APostTheRelayTookIsDoneAndTheAgentGoesOnAtItsPace/FifoAtNextQidSigterm  # GetParam() = FifoAtNextQidSigterm=82"
    "Cases/ResultFileFaults.APostTheRelayTookIsDoneAndTheAgentGoesOnAtItsPace/LinkAtNextQtpKill  # GetParam() = LinkAtNextQtpKill=82"
    "Cases/StoredDamage.IsSetAsideWithOneLineAndTheAgentRunsItsActions/FileForThePeerCache  # GetParam() = FileForThePeerCache=82"
    "Cases/StoredDamage.IsSetAsideWithOneLineAndTheAgentRunsItsActions/PinnedFileForTheUICache  # GetParam() = PinnedFileForTheUICache=82"
    "Rows/StoredDamageTable.EachCaseIsToldOnceAndTheAgentGoesOnAsTheSameComputer/TvkclientConfig_ZeroLength_And4More  # GetParam() = TvkclientConfig_ZeroLength_And4More=82"
    "Stops/PropertyPassBudget.AStopDuringALongCopyEndsThePassAtOnce/Kill  # GetParam() = Kill=82"
    "Cases/StoredDamage.IsSetAsideWithOneLineAndTheAgentRunsItsActions/AnotherDatabaseInItsPlace  # GetParam() = AnotherDatabaseInItsPlace=81"
    "Changes/ActionSiteChangeWhileRunning.TheNewVersionWaitsForAnActionItStillHoldsAndStopsOneItDropped/FileUnchanged  # GetParam() = FileUnchanged=81"
    "ClientUIEndToEnd.SnoozeHidesTheRequestAndTheAgentKeepsTheRemindInterval=81"
    "Stops/FileListTimes.AListWithATimeThatIsNoDateIsRefusedBeforeAnyFileIsFetched/Kill  # GetParam() = Kill=81"
    "Stops/FileListTimes.AListWithATimeThatIsNoDateIsRefusedBeforeAnyFileIsFetched/Sigterm  # GetParam() = Sigterm=81"
    "Cases/ResultFileFaults.APostTheRelayTookIsDoneAndTheAgentGoesOnAtItsPace/FifoAtNextQidKill  # GetParam() = FifoAtNextQidKill=80"
    "Cases/ResultFileFaults.APostTheRelayTookIsDoneAndTheAgentGoesOnAtItsPace/FolderAtNextQidKill  # GetParam() = FolderAtNextQidKill=80"
    "Cases/StoredDamage.IsSetAsideWithOneLineAndTheAgentRunsItsActions/DamagedProtectedSettings  # GetParam() = DamagedProtectedSettings=80"
    "ClientUIEndToEnd.AClientConnectingLaterHearsNoProgressOfActionsTheSiteDropped=80"
    "Changes/ActionSiteChangeWhileRunning.TheNewVersionWaitsForAnActionItStillHoldsAndStopsOneItDropped/FileStillNamesIt  # GetParam() = FileStillNamesIt=65")
  string(FIND "${entry}" "=" at REVERSE)
  string(SUBSTRING "${entry}" 0 ${at} name)
  math(EXPR at "${at} + 1")
  string(SUBSTRING "${entry}" ${at} -1 cost)
  set_tests_properties("${name}" PROPERTIES COST ${cost})
endforeach()
