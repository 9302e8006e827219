import {
  CircleHelp,
  Clock,
  Code,
  Coffee,
  Dumbbell,
  Footprints,
  Monitor,
  Moon,
  Palette,
  User,
  UtensilsCrossed,
  Video,
  type LucideIcon,
} from 'lucide-react';
import type { IconName } from '../../lib/activity';

const ICONS: Record<IconName, LucideIcon> = {
  dumbbell: Dumbbell,
  'utensils-crossed': UtensilsCrossed,
  footprints: Footprints,
  user: User,
  moon: Moon,
  coffee: Coffee,
  'circle-help': CircleHelp,
  monitor: Monitor,
  palette: Palette,
  code: Code,
  video: Video,
  clock: Clock,
};

export function BlockIcon({
  name,
  size,
  color,
  className,
}: {
  name: IconName;
  size: number;
  color?: string;
  className?: string;
}) {
  const Icon = ICONS[name];
  return <Icon size={size} color={color} className={className} data-icon={name} />;
}
