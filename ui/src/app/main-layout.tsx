import { useState } from 'react';
import { PermissionBanner } from './permission-banner';
import { Sidebar } from './sidebar';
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

/** The connected window: sidebar, permission banner and the one current view. */
export function MainLayout() {
  const [route, setRoute] = useState<RouteId>(HOME_ROUTE);
  const data = useRootData();
  useUpdateCheck();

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
        <PermissionBanner denied={data.permission === 'denied'} />
        <main className="min-h-0 flex-1 overflow-y-auto">
          <CurrentView route={route} data={data} />
        </main>
      </div>
    </div>
  );
}

// Only the current view is mounted: leaving a view drops its state.
function CurrentView({ route, data }: { route: RouteId; data: RootData }) {
  switch (route) {
    case 'timeline':
      return <TodayView activities={data.activities} clients={data.clients} refresh={data.refresh} />;
    case 'reports':
      return <ReportsView summary={data.summary} />;
    case 'team':
      return <TeamView />;
    case 'calendar':
      return <CalendarView />;
    case 'chat':
      return <ChatView />;
    case 'tasks':
      return <TasksView />;
    case 'settings':
      return <SettingsView clients={data.clients} />;
  }
}
