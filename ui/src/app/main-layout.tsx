import { useEffect, useLayoutEffect, useRef, useState, type ComponentType } from 'react';
import { DAY_DRAWN_MARK, markAfterPaint } from '../lib/timing';
import { PermissionBanner } from './permission-banner';
import { Sidebar } from './sidebar';
import { WindowAccessBanner } from './window-access-banner';
import { TodayView } from '../features/today/today-view';
import { IdleQuestionStrip } from '../features/workday/idle-question';
import { HOME_ROUTE, type RouteId } from './routes';
import { useRootData, type DayRound, type RootData } from './use-root-data';
import { useUpdateCheck } from './use-update-check';

/**
 * The connected window: sidebar, the two banners and the one current view. `first`: the day's
 * opening round, when it came before this screen was drawn.
 */
export function MainLayout({ first = null }: { first?: DayRound | null }) {
  const [route, setRoute] = useState<RouteId>(HOME_ROUTE);
  const data = useRootData(first);
  useUpdateCheck();

  // Every view is built afresh, so it opens at its top: the main area would otherwise keep the
  // previous view's scroll position. Reset before paint so the old offset never shows.
  const main = useRef<HTMLElement>(null);
  useLayoutEffect(() => {
    main.current?.scrollTo({ top: 0 });
  }, [route]);

  // Runs after the commit that drew the first data, rows included.
  useEffect(() => {
    if (data.loaded) markAfterPaint(DAY_DRAWN_MARK);
  }, [data.loaded]);

  return (
    <div className="flex h-full overflow-hidden bg-bg">
      <Sidebar
        route={route}
        onNavigate={setRoute}
        status={data.status}
        todaySeconds={data.summary?.totalSeconds ?? null}
        tracking={data.tracking}
        onToggleTracking={() => void data.toggleTracking()}
      />
      <div className="flex min-w-0 flex-1 flex-col">
        <WindowAccessBanner state={data.windowAccess} onInstalled={data.pollWindowAccess} />
        <PermissionBanner denied={data.permission === 'denied'} />
        <IdleQuestionStrip clients={data.clients} />
        <main ref={main} className="min-h-0 flex-1 overflow-y-auto">
          <CurrentView route={route} data={data} navigate={setRoute} />
        </main>
      </div>
    </div>
  );
}

// The home view is in the page's first script; the others (the charts above all) load when first
// opened, so the start parses only what the first screen needs. Until its script is in, a view
// draws nothing. (Not React's lazy: its Suspense reveals content on timers, which a page whose
// clock is held, as in the browser tests, never fires.)
function loadedWhenOpened<P extends object>(load: () => Promise<ComponentType<P>>): ComponentType<P> {
  let loaded: ComponentType<P> | undefined;
  let loading: Promise<ComponentType<P>> | undefined;
  return function View(props: P) {
    const [Component, setComponent] = useState<ComponentType<P> | undefined>(() => loaded);
    useEffect(() => {
      if (Component) return;
      let live = true;
      loading ??= load().then((component) => (loaded = component));
      loading.then(
        (component) => live && setComponent(() => component),
        (error: unknown) => {
          loading = undefined; // a later opening tries again
          console.error('Failed to load the view:', error);
        },
      );
      return () => {
        live = false;
      };
    }, [Component]);
    return Component ? <Component {...props} /> : null;
  };
}

const WorkdayView = loadedWhenOpened(() => import('../features/workday/workday-view').then((m) => m.WorkdayView));
const ReportsView = loadedWhenOpened(() => import('../features/reports/reports-view').then((m) => m.ReportsView));
const TeamView = loadedWhenOpened(() => import('../features/team/team-view').then((m) => m.TeamView));
const CalendarView = loadedWhenOpened(() => import('../features/calendar/calendar-view').then((m) => m.CalendarView));
const ChatView = loadedWhenOpened(() => import('../features/chat/chat-view').then((m) => m.ChatView));
const TasksView = loadedWhenOpened(() => import('../features/tasks/tasks-view').then((m) => m.TasksView));
const SettingsView = loadedWhenOpened(() => import('../features/settings/settings-view').then((m) => m.SettingsView));

// Only the current view is mounted: leaving a view drops its state.
function CurrentView({
  route,
  data,
  navigate,
}: {
  route: RouteId;
  data: RootData;
  navigate: (route: RouteId) => void;
}) {
  switch (route) {
    case 'timeline':
      return (
        <TodayView
          activities={data.activities}
          complete={data.complete}
          clients={data.clients}
          refresh={data.refresh}
          status={data.status}
          onPauseChanged={data.pollStatus}
        />
      );
    case 'workday':
      return <WorkdayView />;
    case 'reports':
      return <ReportsView />;
    case 'team':
      return <TeamView />;
    case 'calendar':
      return <CalendarView clients={data.clients} />;
    case 'chat':
      return <ChatView />;
    case 'tasks':
      return <TasksView onOpenSettings={() => navigate('settings')} />;
    case 'settings':
      return <SettingsView clients={data.clients} />;
  }
}
