import { useEffect, useLayoutEffect, useRef, useState } from 'react';
import { DAY_DRAWN_MARK, markAfterPaint } from '../lib/timing';
import { PermissionBanner } from './permission-banner';
import { Sidebar } from './sidebar';
import { WindowAccessBanner } from './window-access-banner';
import { CalendarView } from '../features/calendar/calendar-view';
import { ChatView } from '../features/chat/chat-view';
import { ReportsView } from '../features/reports/reports-view';
import { SettingsView } from '../features/settings/settings-view';
import { TasksView } from '../features/tasks/tasks-view';
import { TeamView } from '../features/team/team-view';
import { TodayView } from '../features/today/today-view';
import { HOME_ROUTE, type RouteId } from './routes';
import { useRootData, type RootData } from './use-root-data';
import { useUpdateCheck } from './use-update-check';

/** The connected window: sidebar, the two banners and the one current view. */
export function MainLayout() {
  const [route, setRoute] = useState<RouteId>(HOME_ROUTE);
  const data = useRootData();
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
        tracking={data.tracking}
        onToggleTracking={() => void data.toggleTracking()}
      />
      <div className="flex min-w-0 flex-1 flex-col">
        <WindowAccessBanner state={data.windowAccess} onInstalled={data.pollWindowAccess} />
        <PermissionBanner denied={data.permission === 'denied'} />
        <main ref={main} className="min-h-0 flex-1 overflow-y-auto">
          <CurrentView route={route} data={data} navigate={setRoute} />
        </main>
      </div>
    </div>
  );
}

// Only the current view is mounted: leaving a view drops its state.
function CurrentView({ route, data, navigate }: { route: RouteId; data: RootData; navigate: (route: RouteId) => void }) {
  switch (route) {
    case 'timeline':
      return (
        <TodayView activities={data.activities} complete={data.complete} clients={data.clients} refresh={data.refresh} />
      );
    case 'reports':
      return <ReportsView summary={data.summary} />;
    case 'team':
      return <TeamView />;
    case 'calendar':
      return <CalendarView />;
    case 'chat':
      return <ChatView />;
    case 'tasks':
      return <TasksView onOpenSettings={() => navigate('settings')} />;
    case 'settings':
      return <SettingsView clients={data.clients} />;
  }
}
