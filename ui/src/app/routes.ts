import {
  Calendar,
  BriefcaseBusiness,
  ChartColumn,
  Clock,
  MessageSquare,
  Settings,
  SquareCheck,
  Users,
  type LucideIcon,
} from 'lucide-react';

export type RouteId = 'timeline' | 'workday' | 'reports' | 'team' | 'calendar' | 'chat' | 'tasks' | 'settings';

export interface RouteEntry {
  id: RouteId;
  label: string;
  icon: LucideIcon;
}

/** The sidebar's entries, in their order. */
export const ROUTES: readonly RouteEntry[] = [
  { id: 'timeline', label: 'Línea de Tiempo', icon: Clock },
  { id: 'workday', label: 'Mi jornada', icon: BriefcaseBusiness },
  { id: 'reports', label: 'Informes', icon: ChartColumn },
  { id: 'team', label: 'Equipo', icon: Users },
  { id: 'calendar', label: 'Calendario', icon: Calendar },
  { id: 'chat', label: 'Chat', icon: MessageSquare },
  { id: 'tasks', label: 'Tareas', icon: SquareCheck },
  { id: 'settings', label: 'Ajustes', icon: Settings },
];

export const HOME_ROUTE: RouteId = 'timeline';
