import { CalendarRange, Contact, PieChart, Users, type LucideIcon } from 'lucide-react';

export type ConsoleRouteId = 'week' | 'clients' | 'team' | 'client-list';

export interface ConsoleRoute {
  id: ConsoleRouteId;
  label: string;
  icon: LucideIcon;
  /** The address the view has, so a reload or a bookmark opens it again. */
  path: string;
}

/** The console's sidebar entries, in their order; the first is the home view. */
export const CONSOLE_ROUTES: readonly ConsoleRoute[] = [
  { id: 'week', label: 'Semana', icon: CalendarRange, path: '/' },
  { id: 'clients', label: 'Clientes', icon: PieChart, path: '/clientes' },
  { id: 'team', label: 'Equipo', icon: Users, path: '/equipo' },
  { id: 'client-list', label: 'Lista de clientes', icon: Contact, path: '/lista-de-clientes' },
];

/** The view an address shows; unknown addresses show the home view. */
export function routeOfPath(path: string): ConsoleRoute {
  return CONSOLE_ROUTES.find((route) => route.path === path) ?? CONSOLE_ROUTES[0];
}
